// Models from other tools: textures turned into maps, the command line on
// real files, what users feed it, and the checks before success.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/run.h"
#include "support/tempdir.h"
#include "tools/build_scene.h"
#include "tools/import_bake.h"
#include "tools/import_model.h"
#include "tools/progress.h"
#include "tools/render_scenes.h"

namespace fs = std::filesystem;

namespace kmx::build {
namespace {

const std::string kModels = std::string(KMX_SOURCE_DIR) + "/tests/tools/models/";

// Runs the real kmx program as a process of its own with the test's temporary directory as working
// directory, so a relative name such as t.obj in the arguments means a file the test wrote there.
// The directory goes when d does, so d must outlive every look at the files a run leaves.
test::Run kmx(const test::TempDir& d, std::vector<std::string> args) {
    test::RunOptions o;
    o.cwd = d.path();
    o.scratch = d.path();
    o.env = {"KALMIRAX_WINDIR=" + d.file("windir")};
    // A textured model's orders are drawn from many eyes: seconds in a
    // release build, ten times that under the sanitizers on a busy machine.
    o.timeout_s = 600;
    return test::run_program(test::program_path("kmx"), args, o);
}

void write(const std::string& path, const std::string& text) {
    test::writebytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(Import, TexturesBecome24BitPowerOfTwoMapsWithShortNames) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> maps;
    ObjOptions o;
    CompileOptions co;
    co.progress = false;
    // compilescene hands the finished bitmaps back through this pointer, so maps has to outlive
    // the call.
    co.mapfiles = &maps;
    SceneWriter w = compilescene(scenefromobj(kModels + "spider.obj", o), co);
    ASSERT_FALSE(maps.empty());
    for (const auto& [name, bmp] : maps) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Z0-9]{1,8}\\.BMP")));
        // A BMP's two headers take 14 + 40 = 54 bytes. This is an ASSERT because the lines below
        // index into them, up to byte 28.
        ASSERT_GT(bmp.size(), 54u);
        // Width and height are little-endian at offsets 18 and 22. Only their two low bytes are
        // read, enough for sizes up to 65535: bytes 0, 1 give 0 | 1 << 8 = 256.
        int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
        EXPECT_EQ(bmp[28], 24);
        // Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95
        // is 64.
        EXPECT_EQ(width & (width - 1), 0);
        EXPECT_EQ(height & (height - 1), 0);
    }
    // Every textured material names one of those maps.
    std::map<int, std::string> mapname;
    // The map names are gathered in a pass of their own, so the check below holds whichever of the
    // two record kinds comes first in the scene.
    for (const SceneRecord& r : w.records)
        if (auto* m = std::get_if<MapRecord>(&r)) mapname[m->map_no] = m->ext_name;
    int textured = 0;
    for (const SceneRecord& r : w.records)
        if (auto* t = std::get_if<TextureRecord>(&r))
            if (t->map_type) {
                ++textured;
                EXPECT_TRUE(t->map_type == 1 || t->map_type == 2);
                ASSERT_TRUE(mapname.count(t->map_no));
            }
    // Without this the loop above would pass on a scene in which no material has a map.
    EXPECT_GT(textured, 0);
}

TEST(Import, FlatPartsGetPlanarMapsBodiesSphericalOnesAndBrokenCoordinatesDoNoHarm) {
    Image img;
    img.w = 2, img.h = 2;
    // Three bytes a pixel: red and green, then blue and white.
    img.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // A quad in the x-y plane, its texture across it; one corner's
    // coordinates broken.
    Mesh quad;
    quad.pos = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    quad.tris = {{0, 1, 2}, {0, 2, 3}};
    // One pair per vertex, in the order of quad.pos. The NaN belongs to vertex 3, which only the
    // second triangle uses; the first keeps sound coordinates.
    std::vector<std::array<double, 2>> uv = {{0, 0}, {1, 0}, {1, 1}, {std::nan(""), 1}};
    BakedMap flat = bakemap(quad, uv, img, 64);
    EXPECT_EQ(flat.map_type, 1);
    EXPECT_EQ(flat.w & (flat.w - 1), 0);
    EXPECT_EQ(flat.h & (flat.h - 1), 0);
    // BMP rows are padded to a multiple of 4 bytes: a width of 2 takes 6 bytes rounded up to 8, a
    // width of 64 takes 192 and needs no padding.
    EXPECT_EQ(flat.bmp.size(), 54 + static_cast<size_t>((flat.w * 3 + 3) & ~3) * flat.h);
    // The frame's axes span the quad's plane: the map looks along z.
    EXPECT_NEAR(std::abs(cross(flat.ey, flat.ez).z), 1.0, 1e-9);
    Mesh ball = gensphere(1, 16, 8);
    BakedMap body = bakemap(ball, std::vector<std::array<double, 2>>(ball.pos.size(), {0.5, 0.5}), img, 64);
    EXPECT_EQ(body.map_type, 2);
    // A sphere spans 360 degrees around but 180 from pole to pole, hence twice as wide as high.
    EXPECT_EQ(body.w, 2 * body.h);
}

TEST(Import, CommandLineBuildsModelsAndTheirMapsThatTheReaderLoads) {
    test::TempDir d;
    fs::create_directory(d.file("out"));
    test::Run r = kmx(d, {"build", kModels + "spider.obj", "--quiet", "-o", d.file("out/spider.kmx")});
    ASSERT_EQ(r.status, 0) << r.err;
    int bmps = 0;
    for (auto& e : fs::directory_iterator(d.file("out"))) bmps += e.path().extension() == ".BMP";
    EXPECT_GT(bmps, 0);
    EXPECT_EQ(fs::directory_iterator(d.file("out"))->path().filename().string().find("kmx-build-check"),
              std::string::npos);
    // info and render are processes of their own, so they see only what the build left on disk.
    test::Run info = kmx(d, {"info", d.file("out/spider.kmx")});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("spherical map"), std::string::npos) << info.out;
    test::Run pic = kmx(d, {"render", d.file("out/spider.kmx"), "--size", "64x40", "--out", d.file("s.ppm")});
    EXPECT_EQ(pic.status, 0) << pic.err;
}

TEST(Import, WhatUsersFeedIt) {
    test::TempDir d;
    // Blender's empty newmtl, a usemtl of nothing defined, a concave
    // polygon (an L: a fan from its first corner would cover the notch).
    write(d.file("a.mtl"), "newmtl\nnewmtl red\nKd 1 0 0\n");
    write(d.file("l.obj"),
          "mtllib a.mtl\nv 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n"
          "usemtl nothing\nf 4 5 6 1 2 3\n");
    std::vector<std::string> warnings;
    ImportOptions io;
    io.warn = [&](const std::string& w) { warnings.push_back(w); };
    ObjModel m = importmodel(d.file("l.obj"), io);
    // Exactly one warning: the newmtl without a name must not raise another. The ASSERT also
    // guards the index below.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], d.file("l.obj") + ": material 'nothing' is not defined; drawn in the default material");
    // The L is a 2 x 1 bar with a 1 x 1 block on it, so its area is 3. Cross product lengths carry
    // no sign, so triangles that overlap or spill into the notch add to the sum instead of
    // cancelling out.
    double area = 0;
    for (const ObjGroup& g : m.groups)
        for (const Tri& t : g.mesh.tris) area += length(cross(g.mesh.pos[t.b] - g.mesh.pos[t.a], g.mesh.pos[t.c] - g.mesh.pos[t.a])) / 2;
    EXPECT_NEAR(area, 3.0, 1e-9);
    // The same box saved as UTF-16 (little-endian, with its mark).
    std::string box = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    std::vector<uint8_t> u16{0xFF, 0xFE};
    // ASCII characters have a zero high byte, which comes second in little-endian order: 'v'
    // becomes 76 00.
    for (char c : box) u16.push_back(static_cast<uint8_t>(c)), u16.push_back(0);
    test::writebytes(d.file("u16.obj"), u16);
    EXPECT_EQ(importmodel(d.file("u16.obj")).groups[0].mesh.tris.size(), 4u);
    // A texture that is not an image is a build error naming it, and no
    // scene is written.
    write(d.file("t.mtl"), "newmtl skin\nmap_Kd bad.jpg\n");
    write(d.file("bad.jpg"), "not a picture");
    write(d.file("t.obj"), "mtllib t.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3\n");
    test::Run r = kmx(d, {"build", "t.obj", "--quiet", "-o", "t.kmx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("bad.jpg"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d.file("t.kmx")));
    // The picture is still broken here, so success shows that the rest of the model builds and
    // that the image alone stopped the first run.
    test::Run nt = kmx(d, {"build", "t.obj", "--quiet", "--no-textures", "-o", "t.kmx"});
    EXPECT_EQ(nt.status, 0) << nt.err;
}

TEST(Import, RecordsBeyondTheReadersLimitsAreRefusedBeforeWriting) {
    SceneWriter w;
    // The numbers wrap at 32768 and so stay within 0 to 32767; record 32768 gets number 0 again.
    // What goes over the limit is the count of records, and the message must give all 40000,
    // repeats included.
    for (int i = 0; i < 40000; ++i) {
        TextureRecord t;
        t.texture_no = i % 32768;
        w.add(t);
    }
    std::string why = checklimits(w);
    EXPECT_NE(why.find("40000 materials"), std::string::npos) << why;
    SceneWriter ok;
    ok.add(TextureRecord{});
    EXPECT_EQ(checklimits(ok), "");
}

TEST(Import, EveryCommandHasHelp) {
    test::TempDir d;
    // The first element spells out its type because the loop's list cannot deduce one from nested
    // braces.
    for (std::vector<std::string> a : {std::vector<std::string>{"--help"}, {"build", "--help"}, {"render", "--help"},
                                       {"info", "--help"}}) {
        test::Run r = kmx(d, a);
        EXPECT_EQ(r.status, 0) << a[0];
        EXPECT_NE(r.out.find("usage"), std::string::npos) << a[0];
    }
    test::Run b = kmx(d, {"build", "--help"});
    for (const char* opt : {"--up", "--smooth", "--faceted", "--color", "--background", "--panorama", "--eye",
                            "--target", "--light", "--rotate", "--title", "--no-textures", "--bitmap", "--quiet"})
        EXPECT_NE(b.out.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace kmx::build

namespace kmx::build {
namespace {

// The time left is elapsed * (1 - f) / f: a quarter done after 60 s leaves 60 * 0.75 / 0.25 = 180
// s, shown as 3:00. The bar has 24 cells and fills whole ones only, so 10 % (2.4 cells) shows 2. A
// share of 0.005 gets dashes in place of an estimate, and a share above 1 is held at 100 %.
TEST(Import, ProgressBarShowsShareAndTimeLeft) {
    struct {
        double f, elapsed;
        const char* pct;
        const char* left;
    } cases[] = {{0.5, 10, " 50% [############............]", "0:10 left"},
                 {0.25, 60, " 25% [######..................]", "3:00 left"},
                 {0.005, 5, "  0% [........................]", "--:-- left"},
                 {0.1, 3600, " 10% [##......................]", "9:00:00 left"},
                 {2.0, 1, "100% [########################]", "0:00 left"}};
    for (const auto& c : cases) {
        std::string line = progressline("ordering", c.f, c.elapsed);
        EXPECT_NE(line.find(c.pct), std::string::npos) << line;
        EXPECT_NE(line.find(c.left), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kmx::build
