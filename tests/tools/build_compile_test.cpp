// kmx build end to end: scene records that the reader accepts, geometries
// cut to the format's limits, joined meshes, the command line.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>

#include "dib/utils.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "support/tempdir.h"
#include "tools/build_scene.h"
#include "tools/kmx.h"

namespace kmx::build {
namespace {

std::vector<const GeometryRecord*> geometries(const SceneWriter& w) {
    std::vector<const GeometryRecord*> g;
    for (const SceneRecord& r : w.records)
        if (auto* p = std::get_if<GeometryRecord>(&r)) g.push_back(p);
    return g;
}

bool readeraccepts(const SceneWriter& w) {
    std::vector<uint8_t> b = w.bytes();
    int r = readmemory(b.data(), b.size(), "built.kmx");
    if (r != kReadOk) ADD_FAILURE() << readerrorline();
    deletefilestruct();
    return r == kReadOk;
}

TEST(BuildCompile, GeometriesAboveTheLimitsAreCutIntoParts) {
    SceneDef s = parsesource("mesh ball sphere 1 segments 64 32 faceted\nmesh ring torus 3 0.5\n", "s.src");
    CompileOptions o;
    o.progress = false;
    o.maxtriangles = 900;
    o.maxpoints = 800;
    SceneWriter w = compilescene(s, o);
    auto g = geometries(w);
    ASSERT_GE(g.size(), 6u);
    int balls = 0;
    std::vector<int> numbers;
    for (const GeometryRecord* r : g) {
        EXPECT_LE(r->triangles.size(), 900u) << r->name;
        EXPECT_LE(r->points.size(), 800u) << r->name;
        balls += r->name.rfind("ball.", 0) == 0;
        EXPECT_EQ(r->tag, r->name.rfind("ball", 0) == 0 ? 1 : 0) << r->name;   // faceted / smooth
        numbers.push_back(r->geom_no);
    }
    EXPECT_GE(balls, 3);
    // Every part is drawn by the one instance.
    for (const SceneRecord& r : w.records)
        if (auto* in = std::get_if<InstanceRecord>(&r)) { EXPECT_EQ(in->geoms, numbers); }
    EXPECT_TRUE(readeraccepts(w));
}

// A model cut only for the limits and alone in its scene is drawn part by
// part far to near (class 2, never merged); beside another mesh, or with
// its class chosen, its parts keep the merge.
TEST(BuildCompile, PartsOfALoneModelAreNotMerged) {
    const struct {
        const char* source;
        int ballclass;
    } cases[] = {
        {"mesh ball sphere 1 segments 64 32 faceted\n", 2},
        {"mesh ball sphere 1 segments 64 32 faceted\nmesh ring torus 3 0.5\n", 0},
        {"mesh ball sphere 1 segments 64 32 faceted class 12\n", 12},
        {"mesh ball sphere 1 segments 16 8 faceted\n", 0},     // one part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        CompileOptions o;
        o.progress = false;
        o.maxtriangles = 900;
        SceneWriter w = compilescene(parsesource(c.source, "s.src"), o);
        std::set<std::array<float, 3>> centres;
        for (const GeometryRecord* r : geometries(w)) {
            if (r->name.rfind("ball", 0) == 0) {
                EXPECT_EQ(r->rend_mode, c.ballclass) << r->name;
            }
            // The chain orders class-2 parts by their boxes' centres, which
            // are placed by the parts' regions: each box still holds all of
            // its part (the renderer culls by it), and no two centres agree.
            if (r->rend_mode != 2) continue;
            for (const ScenePoint& p : r->points)
                ASSERT_TRUE(p.x >= r->xmin && p.x <= r->xmax && p.y >= r->ymin && p.y <= r->ymax && p.z >= r->zmin &&
                            p.z <= r->zmax)
                    << r->name;
            EXPECT_TRUE(centres.insert({r->xmin + r->xmax, r->ymin + r->ymax, r->zmin + r->zmax}).second) << r->name;
        }
    }
}

TEST(BuildCompile, RecordsAreWhatTheReaderExpects) {
    SceneDef s = parsesource(
        "title \"t\"\nbackground panorama 1 2 3\ncamera eye 0 -9 2 target 0 0 0.5 rotate 2\n"
        "light altitude 30 azimuth 90\nmap m \"M.BMP\"\n"
        "material a color 9 8 7 map m spherical\n"
        "mesh h heart 2 material a\nmesh b box 1 1 1 material a join h at 0 0 -1.5\n"
        "mesh c sphere 0.5 at 3 0 0\ninstance one h class 2\ninstance two c b\n",
        "s.src");
    SceneWriter w = compilescene(s, {.progress = false});
    auto g = geometries(w);
    ASSERT_EQ(g.size(), 2u);   // the box joined the heart
    EXPECT_EQ(g[0]->name, "h");
    EXPECT_EQ(g[0]->tag, 0);   // the faceted box carries its face normals as vertex normals
    std::vector<std::vector<int>> lists;
    const CameraRecord* cam = nullptr;
    const LightRecord* light = nullptr;
    const SceneSettingsRecord* sc = nullptr;
    for (const SceneRecord& r : w.records) {
        if (auto* in = std::get_if<InstanceRecord>(&r)) lists.push_back(in->geoms);
        if (auto* c = std::get_if<CameraRecord>(&r)) cam = c;
        if (auto* l = std::get_if<LightRecord>(&r)) light = l;
        if (auto* x = std::get_if<SceneSettingsRecord>(&r)) sc = x;
    }
    EXPECT_EQ(lists, (std::vector<std::vector<int>>{{0}, {1, 0}}));
    ASSERT_TRUE(cam && light && sc);
    EXPECT_EQ(std::make_tuple(cam->x, cam->y, cam->z, cam->targz, cam->CamRotRate), std::make_tuple(0.f, -9.f, 2.f, 0.5f, 2.f));
    EXPECT_FLOAT_EQ(light->ltal, 0.5235988f);
    EXPECT_FLOAT_EQ(light->ltaz, 1.5707964f);
    EXPECT_EQ(std::make_tuple(sc->background_type, sc->red, sc->green, sc->blue), std::make_tuple(2, 1, 2, 3));
    // Bounds as the reader keeps them, and each table within the triangles.
    for (const GeometryRecord* r : g) {
        for (const ScenePoint& p : r->points) {
            ASSERT_TRUE(p.x >= r->xmin && p.x <= r->xmax && p.z >= r->zmin && p.z <= r->zmax);
        }
        for (const auto& t : r->ddh) {
            EXPECT_FALSE(t.empty());
            EXPECT_LE(t.size(), r->triangles.size());
        }
    }
}

int runbuild(std::vector<std::string> args) {
    args.insert(args.begin(), "build");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return kmx_build(static_cast<int>(argv.size()), argv.data());
}

TEST(BuildCompile, CommandLineWritesScenesAndBitmapsAndRefusesBadInput) {
    test::TempDir dir;
    std::ofstream(dir.file("a.src")) << "mesh t torus 2 0.5\n";
    std::ofstream(dir.file("bad.src")) << "mesh t torus 2\n";
    EXPECT_EQ(runbuild({dir.file("a.src"), "-o", dir.file("a.kmx"), "--quiet"}), 0);
    EXPECT_EQ(readfile(dir.file("a.kmx").c_str()), kReadOk);
    deletefilestruct();
    EXPECT_EQ(runbuild({dir.file("bad.src"), "-o", dir.file("bad.kmx")}), 1);
    EXPECT_FALSE(std::ifstream(dir.file("bad.kmx")).good());   // nothing written on failure
    EXPECT_EQ(runbuild({dir.file("none.src"), "-o", dir.file("x.kmx")}), 1);
    // Points past what single-precision floats keep apart.
    std::ofstream(dir.file("huge.obj")) << "v 1e300 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n";
    EXPECT_EQ(runbuild({dir.file("huge.obj"), "-o", dir.file("huge.kmx")}), 1);
    EXPECT_EQ(runbuild({dir.file("a.src")}), 2);                // no -o
    EXPECT_EQ(runbuild({"--bitmap", "marble", "--size", "33x17", "-o", dir.file("m.bmp")}), 0);
    BITMAPINFOHEADER* bi = DibOpenFile(dir.file("m.bmp").c_str());
    ASSERT_TRUE(bi);
    EXPECT_EQ(std::make_tuple(bi->biWidth, bi->biHeight, bi->biBitCount), std::make_tuple(33, 17, 24));
    DibFree(bi);
    EXPECT_EQ(runbuild({"--bitmap", "plasma", "-o", dir.file("p.bmp")}), 2);
}

// A disk that fills while the output is written (here a file-size limit
// below the bitmap's size) is a failure, and leaves neither a cut-short
// output nor a temporary behind.
TEST(BuildCompile, OutputCutShortByAFullDiskIsAFailure) {
    test::TempDir dir;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldhandler = std::signal(SIGXFSZ, SIG_IGN);   // a refused write fails with EFBIG instead
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 8 x 8 at 24 bits: 246 bytes, held in the stream's buffer until the close.
    const int bitmap = runbuild({"--bitmap", "marble", "--size", "8x8", "-o", dir.file("m.bmp")});
    std::ofstream(dir.file("t.src")) << "mesh t torus 2 0.5\n";
    const int scene = runbuild({dir.file("t.src"), "-o", dir.file("t.kmx"), "--quiet"});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldhandler);
    EXPECT_EQ(bitmap, 2);
    EXPECT_EQ(scene, 2);
    for (const char* f : {"m.bmp", "m.bmp.tmp", "t.kmx", "t.kmx.tmp"}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(std::ifstream(dir.file(f)).good());
    }
}

}  // namespace
}  // namespace kmx::build
