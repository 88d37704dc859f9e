// Byte identity of the renderer: several hundred frames of fixed inputs,
// drawn by kmx render as saver mode draws them, against a table of hashes.
//
// The inputs never change with the authoring tools: the four samples are
// kept compiled (scenes/*.KMX.gz, made once by kmx build), and the
// benchmark-like meshes are made here from the mesh generators with their
// orders sorted by depth, the large one cut into four geometries so the group
// merge runs on every frame. The frames cover orbit, pan, zoom and light
// turns, face and vertex normals, highlights, transparency, the three map
// kinds, reflection over the panorama and interleaved groups, at the
// benchmark sizes and at small ones.
//
// Every case is drawn on one thread and band-parallel on several (kmx render
// --threads), which must give the same bytes. A changed hash means the
// renderer's bytes changed. KMX_REGENERATE=1
// rewrites frames.csv; that is only right for a renderer whose output is
// meant to change, and the commit says why. KMX_FRAMES_PNG=DIR also writes
// the last frame of every case as DIR/NAME.png, to look at.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef KMX_FRAMES_SCENES
#include <unistd.h>
#include <zlib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/kmxrun.h"
#include "support/tempdir.h"
#include "tools/build_mesh.h"
#include "tools/build_scene.h"
#include "tools/kmx.h"
#include "tools/render_scenes.h"

namespace fs = std::filesystem;

namespace kmx {
namespace {

using build::Vec3;

std::string here() { return std::string(KMX_SOURCE_DIR) + "/tests/render/frames"; }

#ifdef KMX_FRAMES_SCENES
// The Windows build has no zlib: its build unpacks the scenes into
// KMX_FRAMES_SCENES (NAME.KMX.gz as NAME.KMX).
bool gunzip(const std::string& from, const std::string& to) {
    const std::string name = fs::path(from).filename().string();
    std::error_code ec;
    return fs::copy_file(std::string(KMX_FRAMES_SCENES) + "/" + name.substr(0, name.size() - 3), to,
                         fs::copy_options::overwrite_existing, ec);
}
#else
bool gunzip(const std::string& from, const std::string& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    char buf[65536];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) out.write(buf, n);
    gzclose(in);
    return n == 0 && bool(out);
}
#endif

// A generated mesh as geometries of one instance: cut into `parts` slabs
// along x by triangle centre, each with depth-sorted orders.
void addmesh(SceneWriter& w, const build::Mesh& m, int parts, int texture) {
    std::vector<int> geoms;
    for (int p = 0; p < parts; p++) {
        GeometryRecord g;
        g.tag = m.smooth() ? 0 : 1;
        g.name = "part" + std::to_string(p);
        g.geom_no = p + 1;
        g.texture = texture;
        Vec3 lo, hi;
        m.boundingbox(&lo, &hi);
        std::vector<int> map(m.pos.size(), -1);
        for (const build::Tri& t : m.tris) {
            Vec3 c = (m.pos[t.a] + m.pos[t.b] + m.pos[t.c]) * (1.0 / 3);
            int slab = std::min(parts - 1, int((c.x - lo.x) / (hi.x - lo.x) * parts));
            if (slab != p) continue;
            int v[3];
            int k = 0;
            for (int i : {t.a, t.b, t.c}) {
                if (map[i] < 0) {
                    map[i] = int(g.points.size());
                    ScenePoint q{float(m.pos[i].x), float(m.pos[i].y), float(m.pos[i].z)};
                    if (m.smooth()) q.nx = float(m.normals[i].x), q.ny = float(m.normals[i].y), q.nz = float(m.normals[i].z);
                    g.points.push_back(q);
                }
                v[k++] = map[i];
            }
            Vec3 n = build::facenormal(m, t);
            g.triangles.push_back({v[0], v[1], v[2], float(n.x), float(n.y), float(n.z)});
        }
        g.computebounds();
        test::sortorders(g);
        w.add(g);
        geoms.push_back(p + 1);
    }
    w.add(test::instance(1, geoms));
}

// The benchmark meshes at their sizes, and one with a map and a highlight.
bool writegenerated(const std::string& dir, const std::string& name) {
    SceneWriter w;
    TextureRecord m = test::material(1, 200, 170, 140);
    if (name == "sphere2k") {
        w.add(m);
        addmesh(w, build::gensphere(1.1, 46, 23), 1, 1);
    } else if (name == "torus") {
        m.highlight = 0.93f, m.highlights = 0.7f;
        w.add(m);
        addmesh(w, build::gentorus(1.1, 0.4, 64, 32), 1, 1);
    } else if (name == "heart4") {
        // A large smooth model in four geometries: every frame merges them.
        w.add(m);
        addmesh(w, build::genheart(2.3, 120, 64), 4, 1);
    } else if (name == "mappedtorus") {
        build::BitmapRecipe r{"bricks", 128, 64};
        if (!test::writebytes(dir + "/bricks.bmp", build::genbitmap(r))) return false;
        w.add(test::maprecord(1, "bricks.bmp"));
        m = test::mapped(m, 3, 1);      // cylindrical
        m.highlight = 0.95f, m.highlights = 0.5f;
        w.add(m);
        build::Mesh t = build::gentorus(1.0, 0.35, 40, 16);
        t.normals.clear();              // faceted
        addmesh(w, t, 2, 1);
    } else {
        return false;
    }
    w.add(test::camera(0.0f, -3.0f, 1.0f));
    w.add(test::light(0.7f, 4.36f));
    w.add(test::settings(0, 0, 0, 0));
    return w.save(dir + "/" + name + ".kmx");
}

struct Case {
    const char* name;
    const char* scene;                  // file in the work folder
    std::vector<std::string> args;
};

// Entries: mode, size, minutes, orientation, zoom mode and factor, camera
// start / speed / tilt, light start / speed / tilt.
const std::vector<Case>& cases() {
    static const std::vector<Case> v = {
        {"3d", "3D.KMX", {"--entry", "2,320,240,1,0,3,1,0,10,15,270,10,45", "--frames", "40"}},
        {"3d_1080", "3D.KMX", {"--entry", "4,1920,1080,1,0,1,1,90,-12,0,0,20,30", "--frames", "3"}},
        {"heartfg", "HEARTFG.KMX", {"--entry", "2,320,240,1,0,3,0,30,10,15,270,10,45", "--frames", "40"}},
        {"heartfg_640", "HEARTFG.KMX", {"--entry", "2,640,480,1,0,1,1,200,7,-20,90,-15,60", "--frames", "12"}},
        {"spheref", "SPHEREF.KMX", {"--entry", "2,320,240,1,0,3,1,0,10,0,270,10,45", "--frames", "40"}},
        {"torusf", "TORUSF.KMX", {"--entry", "2,320,240,1,0,3,1,0,10,10,0,15,20", "--frames", "40"}},
        {"torusf_640", "TORUSF.KMX", {"--entry", "4,640,480,1,0,2,1,45,25,30,300,25,10", "--frames", "12"}},
        {"torusf_inverted", "TORUSF.KMX", {"--size", "160x120", "--inverted", "--frames", "4"}},
        {"sphere2k", "sphere2k.kmx", {"--entry", "2,640,480,1,0,3,0,0,10,0,270,10,45", "--frames", "20"}},
        {"torus", "torus.kmx", {"--entry", "2,640,480,1,0,3,1,20,13,25,270,10,45", "--frames", "30"}},
        {"torus_1080", "torus.kmx", {"--entry", "2,1920,1080,1,0,3,1,60,3,5,0,40,10", "--frames", "3"}},
        {"heart4", "heart4.kmx", {"--entry", "2,640,480,1,0,3,1,0,10,10,270,10,45", "--frames", "30"}},
        {"mappedtorus", "mappedtorus.kmx", {"--entry", "2,320,240,1,0,3,1,0,17,20,270,10,45", "--frames", "30"}},
        {"cube", "cube.kmx", {"--entry", "2,160,120,1,0,3,0,30,10,15,270,10,45", "--frames", "15"}},
        {"sphere", "sphere.kmx", {"--entry", "2,160,120,1,0,3,1,0,24,20,270,30,45", "--frames", "15"}},
        {"quad", "quad.kmx", {"--entry", "2,160,120,1,0,3,1,0,3,30,270,10,45", "--frames", "15"}},
        {"glass", "glass.kmx", {"--entry", "2,160,120,1,0,3,1,0,20,10,270,25,45", "--background", "panorama.bmp", "--frames", "15"}},
        {"crossing", "crossing.kmx", {"--entry", "2,320,240,1,0,3,1,0,9,12,270,10,45", "--frames", "30"}},
    };
    return v;
}

std::map<std::string, std::string> readcsv() { return test::readhashes(here() + "/frames.csv"); }

TEST(FrameBytes, EveryFrameAsHashed) {
    const bool regenerate = std::getenv("KMX_REGENERATE") != nullptr;
    test::TempDir dir;
    for (const char* s : {"3D", "HEARTFG", "SPHEREF", "TORUSF"})
        ASSERT_TRUE(gunzip(here() + "/scenes/" + s + ".KMX.gz", dir.path() + "/" + s + ".KMX")) << s;
    // The samples' maps as the sample build makes them.
    const struct {
        const char* file;
        build::BitmapRecipe r;
    } maps[] = {{"BGROUND.BMP", {"landscape", 1024, 512}},
                {"MARBLE.BMP", {"marble", 256, 256}},
                {"PLANET.BMP", {"planet", 512, 256}},
                {"WOOD.BMP", {"wood", 512, 128}}};
    for (const auto& m : maps) ASSERT_TRUE(test::writebytes(dir.path() + "/" + m.file, build::genbitmap(m.r)));
    for (const char* s : {"sphere2k", "torus", "heart4", "mappedtorus"}) ASSERT_TRUE(writegenerated(dir.path(), s)) << s;
    for (const auto& s : test::referencescenes()) ASSERT_TRUE(test::writereferencescene(dir.path(), s.name)) << s.name;

    std::map<std::string, std::string> expected = readcsv();
    std::ostringstream csv;
    csv << "# case/frame,fnv1a-64 of the palette indices (top row first)\n";
    // The bitmaps are inputs too: a changed generator is told apart from a
    // changed renderer.
    for (const auto& m : maps) {
        std::string key = std::string("input/") + m.file, h = test::fnv1a(test::readbytes(dir.path() + "/" + m.file));
        csv << key << "," << h << "\n";
        if (!regenerate) {
            ASSERT_EQ(h, expected[key]) << m.file << " is not the bitmap the hashes were made with";
        }
    }
    // One thread (the saver's way), and bands on three and on seven
    // threads, more than the machine may have: the same bytes each time.
    int frames = 0, changed = 0;
    for (const char* threads : {"1", "3", "7"}) {
        const bool first = threads == std::string("1");
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
            fs::remove_all(dir.path() + "/out");
            fs::create_directory(dir.path() + "/out");
            std::vector<std::string> args = {c.scene};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"--threads", threads, "--out", "out/f%04d.raw"});
            test::RunResult r = test::kmxrender(dir.path(), args);
            ASSERT_EQ(r.status, 0) << r.err;
            for (int i = 1;; i++) {
                char f[32];
                std::snprintf(f, sizeof f, "/out/f%04d.raw", i);
                if (!fs::exists(dir.path() + f)) break;
                std::string key = std::string(c.name) + "/" + std::to_string(i);
                std::string h = test::fnv1a(test::readbytes(dir.path() + f));
                if (first) csv << key << "," << h << "\n";
                frames += first;
                if (regenerate) continue;
                if (!expected.count(key)) {
                    ADD_FAILURE() << key << ": no row in frames.csv";
                } else if (expected[key] != h && changed++ < 10) {
                    ADD_FAILURE() << key << " (threads " << threads << "): frame changed: got " << h
                                  << ", expected " << expected[key];
                }
            }
        }
        if (regenerate) break;
    }
    if (const char* png = std::getenv("KMX_FRAMES_PNG")) {
        for (const Case& c : cases()) {
            std::vector<std::string> args = {c.scene};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"--out", std::string(png) + "/" + c.name + ".png"});
            EXPECT_EQ(test::kmxrender(dir.path(), args).status, 0) << c.name;
        }
    }
    EXPECT_GE(frames, 300);
    EXPECT_EQ(changed, 0) << changed << " of " << frames << " frames changed";
    if (regenerate) {
        std::ofstream f(here() + "/frames.csv");
        f << csv.str();
    }
}

}  // namespace
}  // namespace kmx
