// The frame renderer: screen-space tests of the merge, triangle culling,
// the dispatch table, and the group merge's drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dib/framebuf.h"
#include "dib/httables.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"
#include "scene/tables.h"
#include "support/raster_frame.h"
#include "support/tempdir.h"
#include "tools/render_scenes.h"

namespace fs = std::filesystem;
using namespace kmx;

namespace {

constexpr float kHalfPi = 1.5707964f;

// --- screen-space tests ----------------------------------------------------

TEST(FrameScreenTests, PointInSeg) {
    struct C {
        const char* name;
        int x1, y1, x2, y2, x3, y3, px, py, want;
    };
    const C cases[] = {
        {"vertical, reference right, point right", 5, 0, 5, 9, 10, 3, 6, 1, 1},
        {"vertical, reference right, point on line", 5, 0, 5, 9, 10, 3, 5, 1, 0},
        {"vertical, reference left, point on line", 5, 0, 5, 9, 0, 3, 5, 1, 1},
        {"vertical, reference left, point right", 5, 0, 5, 9, 0, 3, 6, 1, 0},
        {"diagonal, reference above, point above", 0, 0, 10, 10, 0, 10, 2, 5, 1},
        {"diagonal, reference above, point on line", 0, 0, 10, 10, 0, 10, 5, 5, 0},
        {"diagonal, reference below, point on line", 0, 0, 10, 10, 10, 0, 5, 5, 1},
        {"diagonal, reference below, point above", 0, 0, 10, 10, 10, 0, 2, 5, 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointinseg(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.px, c.py), c.want);
    }
}

TEST(FrameScreenTests, PointInTriAndAnyPointInTri) {
    EXPECT_EQ(pointintri(0, 0, 20, 0, 0, 20, 3, 4), 1);
    EXPECT_EQ(pointintri(0, 0, 20, 0, 0, 20, 15, 15), 0);
    EXPECT_EQ(pointintri(0, 0, 20, 0, 0, 20, -1, 4), 0);
    // A small triangle inside a large one, tested either way round.
    EXPECT_EQ(anypointintri(0, 0, 40, 0, 0, 40, 5, 5, 8, 5, 5, 8), 1);
    EXPECT_EQ(anypointintri(5, 5, 8, 5, 5, 8, 0, 0, 40, 0, 0, 40), 1);
    // Only the second triangle's third vertex lies in the first.
    EXPECT_EQ(anypointintri(0, 0, 30, 0, 12, 10, 0, 20, 30, 20, 14, 5), 1);
    EXPECT_EQ(anypointintri(0, 0, 10, 0, 0, 10, 50, 50, 60, 50, 50, 60), 0);
}

TEST(FrameScreenTests, InterSeg) {
    struct C {
        const char* name;
        float a[6], b[6];
        int want;
    };
    const C cases[] = {
        {"crossing, second deeper", {0, 0, 1, 10, 10, 1}, {0, 10, 2, 10, 0, 2}, 2},
        {"crossing, second nearer", {0, 0, 2, 10, 10, 2}, {0, 10, 1, 10, 0, 1}, 1},
        {"crossing, equal depth counts as second deeper", {0, 0, 1, 10, 10, 1}, {0, 10, 1, 10, 0, 1}, 2},
        {"shared endpoint", {0, 0, 1, 10, 10, 1}, {10, 10, 5, 20, 0, 5}, 0},
        {"parallel", {0, 0, 1, 10, 10, 1}, {0, 2, 1, 10, 12, 1}, 0},
        {"lines cross beyond the edges", {0, 0, 1, 2, 2, 1}, {10, 0, 2, 6, 4, 2}, 0},
        {"A sloped, B vertical, crossing", {0, 0, 1, 10, 10, 3}, {5, 0, 4, 5, 10, 0}, 2},
        {"A sloped, B vertical, B nearer", {0, 0, 1, 10, 10, 3}, {5, 0, 1, 5, 10, 1}, 1},
        // Where one edge is vertical, the crossing must lie on both edges.
        {"A sloped, B vertical above A's reach", {0, 0, 1, 10, 10, 1}, {5, 20, 2, 5, 30, 2}, 0},
        {"A level, B vertical beyond A's end", {0, 5, 1, 10, 5, 1}, {20, 0, 2, 20, 10, 2}, 0},
        {"A vertical, B sloped below A", {5, 20, 1, 5, 30, 1}, {0, 0, 2, 10, 10, 2}, 0},
        {"A vertical beyond B's end, B level", {20, 0, 1, 20, 10, 1}, {0, 5, 2, 10, 5, 2}, 0},
        {"A vertical, B sloped, crossing", {5, 0, 1, 5, 10, 1}, {0, 10, 3, 10, 0, 3}, 2},
        {"both vertical", {5, 0, 1, 5, 10, 1}, {5, 2, 2, 5, 8, 2}, 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interseg(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.b[0], c.b[1], c.b[2],
                           c.b[3], c.b[4], c.b[5]),
                  c.want);
    }
}

TEST(FrameScreenTests, InterTri) {
    // A star: the two triangles' edges cross six times; the first pair
    // (edge 1-2 of the first against edge 1-2 of the second) decides.
    EXPECT_EQ(intertri(0, 0, 1.f, 20, 0, 1.f, 10, 20, 1.f, 0, 14, 2.f, 20, 14, 2.f, 10, -6, 2.f), 2);
    EXPECT_EQ(intertri(0, 0, 2.f, 20, 0, 2.f, 10, 20, 2.f, 0, 14, 1.f, 20, 14, 1.f, 10, -6, 1.f), 1);
    // Two triangles meeting only at a shared vertex: no crossing.
    EXPECT_EQ(intertri(0, 0, 1.f, 10, 0, 1.f, 0, 10, 1.f, 0, 0, 5.f, -10, 0, 5.f, 0, -10, 5.f), 0);
    // Apart.
    EXPECT_EQ(intertri(0, 0, 1.f, 10, 0, 1.f, 0, 10, 1.f, 50, 50, 5.f, 60, 50, 5.f, 50, 60, 5.f), 0);
}

// intertri is the first non-zero interseg over the nine edge pairs in their
// order, on random triangles of a small grid (shared corners, vertical and
// parallel edges, touching ranges are common there).
TEST(FrameScreenTests, InterTriIsTheFirstCrossingOfNineEdgePairs) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> c(-6, 6);
    std::uniform_real_distribution<float> z(0.5f, 4.0f);
    int crossings = 0;
    for (int k = 0; k < 200000; k++) {
        int x[6], y[6];
        float d[6];
        for (int i = 0; i < 6; i++) x[i] = c(rng), y[i] = c(rng), d[i] = z(rng);
        const int ea[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        int want = 0;
        for (int i = 0; i < 3 && !want; i++)
            for (int j = 0; j < 3 && !want; j++) {
                const int a0 = ea[i][0], a1 = ea[i][1], b0 = 3 + ea[j][0], b1 = 3 + ea[j][1];
                want = interseg(float(x[a0]), float(y[a0]), d[a0], float(x[a1]), float(y[a1]), d[a1],
                                float(x[b0]), float(y[b0]), d[b0], float(x[b1]), float(y[b1]), d[b1]);
            }
        crossings += want != 0;
        ASSERT_EQ(intertri(x[0], y[0], d[0], x[1], y[1], d[1], x[2], y[2], d[2], x[3], y[3], d[3],
                           x[4], y[4], d[4], x[5], y[5], d[5]),
                  want)
            << "case " << k;
    }
    EXPECT_GT(crossings, 20000);
}

// --- rendered scenes -------------------------------------------------------

std::vector<frame_call_s> calls;
std::vector<int> attfs;
void record(const frame_call_s& c) {
    calls.push_back(c);
    attfs.push_back(attf);
}

// What every frame test starts from: the program's first view, empty corner
// caches, "Normal" orientation, and the clipper calls recorded.
void freshstart() {
    resetview();
    resetframe();
    calls.clear();
    attfs.clear();
    frame_trace = record;
    iminv = 1;
    Orientation = 1;
}

using test::TempDir;

class FrameRender : public ::testing::Test {
protected:
    void SetUp() override {
        deletefilestruct();
        deleterenlstruct();
        freshstart();
        openpath = dir.path() + "/";
        ASSERT_TRUE(test::writebytes(dir.path() + "/checker.bmp", test::checkerbmp()));
    }
    void TearDown() override {
        frame_trace = nullptr;
        deletefilestruct();
        deleterenlstruct();
    }
    void load(const SceneWriter& w) {
        std::vector<uint8_t> b = w.bytes();
        ASSERT_EQ(readmemory(b.data(), b.size(), "test.kmx"), kReadOk) << readerrorline();
    }
    TempDir dir;
    test::TestFrame fb{64, 48};
};

TEST_F(FrameRender, EmptyListShowsOnlyTheBackground) {
    SceneWriter w;
    w.add(test::camera(4, -5, 3));
    w.add(test::settings(0, 100, 150, 200));
    load(w);
    render(nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(reapbase, nullptr);
    for (int y = 0; y < pich; y++)
        for (int x = 0; x < picw; x++)
            ASSERT_EQ(fb.at(x, y), DibDither(100, 150, 200, x, y)) << x << "," << y;
}

// A level triangle facing up, a collinear one, and one lying in the plane
// the eye moves in and out of.
TEST_F(FrameRender, DegenerateAndEdgeOnTrianglesAreSkipped) {
    GeometryRecord g;
    g.tag = 1;
    g.geom_no = 1;
    g.texture = 1;
    g.points = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-1, 0, 0.5f}, {0, 0, 0.5f}, {1, 0, 0.5f}};
    g.triangles = {{0, 1, 2, 0, 0, 1}, {3, 4, 5, 0, 0, 1}};
    g.computebounds();
    g.identityorders();
    SceneWriter w;
    w.add(test::material(1, 200, 200, 200));
    w.add(g);
    w.add(test::instance(1, {1}));
    w.add(test::camera(6, 0.5f, 0));     // eye in the plane z = 0
    w.add(test::light(kHalfPi, 0));
    load(w);
    render(nullptr);
    EXPECT_TRUE(calls.empty());

    camz = 3;                           // now above it: seen from its front
    calls.clear();
    render(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tri, 0);

    camz = -3;                          // below: its back
    calls.clear();
    render(nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(FrameRender, PartlyBehindGoesToTheClipperWhollyBehindDoesNot) {
    // Camera at x = 10 looking towards -x; triangle 0 reaches past the eye,
    // triangle 1 lies entirely behind it, triangle 2 entirely in front.
    GeometryRecord g;
    g.tag = 1;
    g.geom_no = 1;
    g.texture = 1;
    g.points = {{0, -3, -1}, {15, 0, -1}, {0, 3, -1}, {12, -1, -1}, {14, 0, -1}, {12, 1, -1},
                {0, -1, -0.5f}, {2, 0, -0.5f}, {0, 1, -0.5f}};
    g.triangles = {{0, 1, 2, 0, 0, 1}, {3, 4, 5, 0, 0, 1}, {6, 7, 8, 0, 0, 1}};
    g.computebounds();
    g.identityorders();
    SceneWriter w;
    w.add(test::material(1, 200, 200, 200));
    w.add(g);
    w.add(test::instance(1, {1}));
    w.add(test::camera(10, 0, 1));
    w.add(test::light(kHalfPi, 0));
    load(w);
    render(nullptr);
    std::vector<int> tris;
    for (const frame_call_s& c : calls) tris.push_back(c.tri);
    EXPECT_EQ(tris, (std::vector<int>{0, 2}));
}

// One triangle facing up, seen from above; the case picks geometry kind,
// material and light, and names the clipper and rasterizer it must get.
TEST_F(FrameRender, DispatchTable) {
    struct C {
        const char* name;
        int tag;                        // 0 vertex normals, 1 face normals
        int map_type;
        float trans;
        float threshold;                // material highlight: 1 = none
        bool tilted;                    // vertex normals leaning apart
        float ltal;
        int clipper;
        rasterizer_fn raster;
        int hl;                         // -1: any non-zero, else exactly
    };
    const float up = kHalfPi, down = -kHalfPi;
    const C cases[] = {
        {"plain face, highlight passed along", 1, 0, 0, 0.5f, false, up, kClipT0, f08000, -1},
        {"plain vertex, equal shades", 0, 0, 0, 1.0f, false, up, kClipT0, f08000, 0},
        {"plain vertex, shades differ", 0, 0, 0, 1.0f, true, up, kClipT1, s08000, 0},
        {"plain vertex, highlight", 0, 0, 0, 0.5f, false, up, kClipT1, s08010, -1},
        {"planar face, highlight", 1, 1, 0, 0.5f, false, up, kClipT2, f08110, -1},
        {"planar face, lit", 1, 1, 0, 1.0f, false, up, kClipT2, f08100, 0},
        {"planar face, facing away from the light", 1, 1, 0, 0.5f, false, down, kClipT2, a08100, 0},
        {"cylindrical face, highlight", 1, 3, 0, 0.5f, false, up, kClipT2, s08110, -1},
        {"cylindrical face, lit", 1, 3, 0, 1.0f, false, up, kClipT2, f08100, 0},
        {"planar vertex, shades differ", 0, 1, 0, 1.0f, true, up, kClipT2, s08100, 0},
        {"planar vertex, equal shades", 0, 1, 0, 1.0f, false, up, kClipT2, f08100, 0},
        {"planar vertex, facing away from the light", 0, 1, 0, 1.0f, true, down, kClipT2, a08100, 0},
        {"planar vertex, highlight", 0, 1, 0, 0.5f, false, up, kClipT2, s08110, -1},
        {"transparent face", 1, 0, 0.5f, 0.5f, false, up, kClipT2, f08011, -1},
        {"transparent face, light from below", 1, 0, 0.5f, 0.5f, false, down, kClipT2, f08011, 0},
        {"transparent vertex", 0, 0, 0.5f, 0.5f, true, up, kClipT2, s08011, -1},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        deletefilestruct();
        deleterenlstruct();
        calls.clear();
        attfs.clear();
        GeometryRecord g;
        g.tag = c.tag;
        g.geom_no = 1;
        g.texture = 1;
        const float s = c.tilted ? 0.6f : 0.0f, z = c.tilted ? 0.8f : 1.0f;
        g.points = {{-1, -1, 0, -s, 0, z}, {1, -1, 0, s, 0, z}, {0, 1, 0, 0, 0, 1}};
        g.triangles = {{0, 1, 2, 0, 0, 1}};
        g.computebounds();
        g.identityorders();
        SceneWriter w;
        w.add(test::maprecord(1, "checker.bmp"));
        TextureRecord m = test::mapped(test::material(1, 200, 180, 160), c.map_type, 1);
        m.trans = c.trans;
        m.opacity = 0.1f;
        m.highlight = c.threshold;
        m.ambient = 3;
        w.add(m);
        w.add(g);
        w.add(test::instance(1, {1}));
        w.add(test::camera(3, 0, 10));
        w.add(test::light(c.ltal, 0));
        load(w);
        render(nullptr);
        ASSERT_EQ(calls.size(), 1u);
        const frame_call_s& k = calls[0];
        EXPECT_EQ(k.clipper, c.clipper);
        EXPECT_EQ(k.raster, c.raster);
        for (int i = 0; i < 3; i++) {
            EXPECT_GE(k.sn[i], 0);
            EXPECT_LE(k.sn[i], 255);
            if (c.hl < 0)
                EXPECT_GT(k.hl[i], 0) << i;
            else
                EXPECT_EQ(k.hl[i], c.hl) << i;
        }
        if (c.raster == a08100) {
            EXPECT_EQ(attfs[0], 3);
            EXPECT_EQ(k.sn[0] | k.sn[1] | k.sn[2], 0);
        }
        if (c.trans > 0 && c.tag == 1) {
            // The facing shade: 255 cos of the angle between the normal and
            // the direction to the eye, (3, 0, 10) from the target.
            EXPECT_EQ(k.sn[0], int(255.0f * (10.0f / std::sqrt(109.0f))));
        }
        if (c.raster == f08000 && c.tag == 0) { EXPECT_EQ(k.sn[0], 255); }
    }
}

// The transparency tests' scene: an opaque triangle of material 1 at z = 0
// and, nearer the eye at z = 1, a triangle of material 2 with the points
// given (geometry tag fronttag), in one instance; the records come in the
// order settings, material 1, material 2, geometries, instance, camera,
// light.
SceneWriter behindglass(std::vector<ScenePoint> front, int fronttag, std::array<SceneRecord, 3> head,
                        const SceneRecord& camera, const SceneRecord& light) {
    GeometryRecord back, glass;
    back.tag = 1, back.geom_no = 1, back.texture = 1;
    back.points = {{-3, -3, 0}, {3, -3, 0}, {0, 3, 0}};
    glass.tag = fronttag, glass.geom_no = 2, glass.texture = 2;
    glass.points = std::move(front);
    for (GeometryRecord* g : {&back, &glass}) {
        g->triangles = {{0, 1, 2, 0, 0, 1}};
        g->computebounds();
        g->identityorders();
    }
    SceneWriter w;
    w.records.assign(head.begin(), head.end());
    w.add(back);
    w.add(glass);
    w.add(test::instance(1, {1, 2}));
    w.records.push_back(camera);
    w.records.push_back(light);
    return w;
}

// The transparency marks across frames: a frame that drew no transparent
// entry leaves them clear, so the next fill leaves them alone; after one
// that did they are cleared, or the same entry drawn again (the same mark)
// would blend nothing. Views in turn where the tinted face is drawn or
// lies off the screen: every frame as a first frame of its view would be.
TEST_F(FrameRender, TransparencyMarksAcrossFrames) {
    TextureRecord tint = test::material(2, 40, 90, 220);
    tint.trans = 0.5f;
    tint.opacity = 0.2f;
    load(behindglass({{-1, -1, 1}, {2, -1, 1}, {0, 2, 1}}, 1, {test::settings(0, 20, 40, 60),
                      test::material(1, 200, 180, 160), tint}, test::camera(0, 0, 10), test::light(kHalfPi, 0)));
    struct View {
        const char* name;
        float tx;                       // the camera's target: the face shows at 0, not at 40
        bool tinted;
    };
    const View views[] = {{"tinted", 0, true},     {"tinted again", 0, true}, {"looking away", 40, false},
                          {"away again", 40, false}, {"tinted after", 0, true}, {"and again", 0, true}};
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        camx = 0, camy = 0, camz = 10;
        tarx = v.tx, tary = 0, tarz = 0;
        render(nullptr);
        const std::vector<uint8_t> got = fb.pixels();
        const std::vector<uint8_t> marks = fb.marks();
        EXPECT_EQ(v.tinted, std::count(marks.begin(), marks.end(), 0) < std::ptrdiff_t(marks.size()));
        // The same view with the marks' state unknown: cleared by the fill.
        forgetframe();
        fb.clear(0x5A);
        std::fill(transa, transa + size_t(picw) * pich, uint8_t(1));
        render(nullptr);
        EXPECT_EQ(got, fb.pixels());
        EXPECT_EQ(marks, fb.marks());
    }
}

// The transparent rasterizers' folded colours (transparent_table) are made
// from the material's tables and the palette: after a change of either
// between frames the frame must be the one the rasterizers give working
// every pixel out from the tables (a material whose tables calctext did not
// make, stamp 0, is drawn that way). A transparent, highlighted, smoothly
// shaded triangle over an opaque one and the background: the palette's
// channels turned round, then the material's tables made again for another
// blend.
TEST_F(FrameRender, TransparentColoursFollowThePaletteAndTheTables) {
    TextureRecord glass = test::material(2, 150, 200, 250);
    glass.trans = 0.6f;
    glass.trans_th = 0.6f;
    glass.opacity = 0.1f;
    glass.highlight = 0.9f;
    load(behindglass({{-2, -2, 1, -0.6f, 0, 0.8f}, {2, -2, 1, 0.6f, 0, 0.8f}, {0, 2.5f, 1, 0, 0.5f, 0.87f}}, 0,
                     {test::settings(0, 100, 150, 200), test::material(1, 200, 40, 30), glass},
                     test::camera(0.5f, 0, 10), test::light(1.0f, 0.5f)));
    framebuf_halftone();
    render(nullptr);
    mem_object_header_s* glassobj = nullptr;
    for (mem_render_entry_s* e = reapbase; e; e = e->next_group)
        for (mem_render_entry_s* f = e; f; f = f->next_entry)
            if (f->texture->t.texture.texture_no == 2) glassobj = f->texture;
    ASSERT_NE(glassobj, nullptr);
    mem_texture_s& t = glassobj->t.texture;
    auto perpixel = [&] {
        const unsigned stamp = t.tables_stamp;
        t.tables_stamp = 0;
        render(nullptr);
        t.tables_stamp = stamp;
        return fb.pixels();
    };
    auto transparent_calls = [&] {
        int n = 0;
        for (const frame_call_s& c : calls) n += c.raster == s08011;
        return n;
    };
    struct Step {
        const char* name;
        void (*change)(mem_object_header_s* glass);
    };
    const Step steps[] = {
        {"first frame", [](mem_object_header_s*) {}},
        {"palette channels turned round",
         [](mem_object_header_s*) {
             for (pal_entry_s& e : peEntry) e = {e.peBlue, e.peRed, e.peGreen, e.peFlags};
         }},
        {"tables made again for another blend",
         [](mem_object_header_s* glass) {
             glass->t.texture.trans_th = 0.3f;
             ohap = glass;
             calctext();
         }},
    };
    std::vector<uint8_t> before;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.change(glassobj);
        calls.clear();
        render(nullptr);
        EXPECT_EQ(transparent_calls(), 1);
        ASSERT_NE(t.transpa, nullptr);
        EXPECT_TRUE(t.transpa->usable);
        const std::vector<uint8_t> got = fb.pixels();
        EXPECT_EQ(got, perpixel());
        EXPECT_NE(got, before);         // the change shows in the frame
        before = got;
    }
    framebuf_halftone();
}

// A box pushed through a sphere: the render list groups them and their
// triangles are merged, not drawn one object after the other.
TEST_F(FrameRender, InterpenetratingObjectsAreInterleaved) {
    ASSERT_TRUE(test::writereferencescene(dir.path(), "crossing"));
    ASSERT_EQ(readfile((dir.path() + "/crossing.kmx").c_str()), kReadOk) << readerrorline();
    render(nullptr);
    ASSERT_NE(reapbase, nullptr);
    ASSERT_NE(reapbase->next_entry, nullptr) << "not grouped";
    int switches = 0;
    for (size_t i = 1; i < calls.size(); i++) switches += calls[i].entry != calls[i - 1].entry;
    EXPECT_GT(switches, 10);
    // Merged triangles keep their entry's dispatch: the box plain f08000,
    // the smooth sphere one of the vertex-normal plain rasterizers.
    for (const frame_call_s& c : calls) {
        if (c.entry->type == 0)
            EXPECT_EQ(c.raster, f08000);
        else
            EXPECT_TRUE(c.raster == f08000 || c.raster == s08000 || c.raster == s08010);
    }
}

// --- the group merge, on entries laid out by hand ---------------------------

// One face-normal entry of up to 32 triangles with its own pages.
struct Kit {
    std::vector<pointf_s> pts;
    std::vector<trianglef_s> tris;
    std::vector<int> order;
    vas proot{}, pmid{}, pleaf{}, troot{}, tmid{}, tleaf{}, droot{}, dmid{};
    ddh_table_entry_a dleaf{};
    mem_object_header_s geo{}, tex{};
    mem_render_entry_s e{};

    void tri(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
             float z3) {
        int b = int(pts.size());
        pts.push_back({x1, y1, z1});
        pts.push_back({x2, y2, z2});
        pts.push_back({x3, y3, z3});
        float ex = x2 - x1, ey = y2 - y1, ez = z2 - z1, fx = x3 - x1, fy = y3 - y1, fz = z3 - z1;
        float nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
        float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        order.push_back(int(tris.size()));
        tris.push_back({b, b + 1, b + 2, nx / l, ny / l, nz / l});
    }
    // Links the pages and fills the entry (after calct).
    mem_render_entry_s* build(int type, const test::TestMaterial& m, float threshold = 1.0f) {
        proot.va[0] = &pmid;
        pmid.va[0] = &pleaf;
        for (size_t i = 0; i < pts.size(); i++) pleaf.va[i] = &pts[i];
        troot.va[0] = &tmid;
        tmid.va[0] = &tleaf;
        for (size_t i = 0; i < tris.size(); i++) tleaf.va[i] = &tris[i];
        droot.va[0] = &dmid;
        dmid.va[0] = &dleaf;
        for (size_t i = 0; i < order.size(); i++) dleaf.tri_no[i] = order[i];
        mem_texture_s& t = tex.t.texture;
        tex.type = kObjTexture;
        t.color = {200, 150, 100};
        t.highlight = threshold;
        t.ambient = 2;
        t.litear = m.lt.get();
        t.hilitear = m.ht.get();
        t.transrr = m.tr.get();
        t.transrg = m.tg.get();
        t.transrb = m.tb.get();
        t.textax = m.ti.get();
        t.textay = m.ta.get();
        geo.type = kObjGeometryF;
        e.type = type;
        e.points = &proot;
        e.triangles = &troot;
        e.ddh = &droot;
        e.no_ddh = int(order.size());
        e.geometry = &geo;
        e.texture = &tex;
        e.transctr = 1;
        e.xmin = e.ymin = e.zmin = 1e9f;
        e.xmax = e.ymax = e.zmax = -1e9f;
        e.sxmin = e.symin = 32000;
        e.sxmax = e.symax = -32000;
        for (const pointf_s& p : pts) {
            e.xmin = std::fmin(e.xmin, p.x), e.xmax = std::fmax(e.xmax, p.x);
            e.ymin = std::fmin(e.ymin, p.y), e.ymax = std::fmax(e.ymax, p.y);
            e.zmin = std::fmin(e.zmin, p.z), e.zmax = std::fmax(e.zmax, p.z);
            float vx = p.x * tc11 + p.y * tc21 + p.z * tc31 + tc41;
            float vy = p.x * tc12 + p.y * tc22 + p.z * tc32 + tc42;
            float vz = p.x * tc13 + p.y * tc23 + p.z * tc33 + tc43;
            int sx, sy;
            projectsc(vx, vy, vz, &sx, &sy);
            e.sxmin = std::min(e.sxmin, sx), e.sxmax = std::max(e.sxmax, sx);
            e.symin = std::min(e.symin, sy), e.symax = std::max(e.symax, sy);
        }
        mem_geometry_s& gg = geo.t.geometry;
        gg.no_points = int(pts.size());
        gg.no_triangles = int(tris.size());
        gg.xmin = e.xmin, gg.ymin = e.ymin, gg.zmin = e.zmin;
        gg.xmax = e.xmax, gg.ymax = e.ymax, gg.zmax = e.zmax;
        // Highlight along -y (towards the camera), facing column likewise.
        e.hc11 = 0, e.hc21 = -1, e.hc31 = 0, e.hc41 = 0;
        e.rc11 = 0, e.rc21 = -1, e.rc31 = 0, e.rc41 = 0;
        return &e;
    }
};

// Camera on -y looking at the origin: screen x is world x, screen y world
// z, depth world y + 10. Light from the camera's side.
class FrameMerge : public ::testing::Test {
protected:
    void SetUp() override {
        freshstart();
        camx = 0, camy = -10, camz = 0;
        tarx = tary = tarz = 0;
        focl = 1.93f;
        ltal = 0, ltaz = -kHalfPi;
        calct();
        calcvt();
        calcl();
    }
    void TearDown() override { frame_trace = nullptr; }
    static void chain(std::initializer_list<mem_render_entry_s*> es) {
        mem_render_entry_s* prev = nullptr;
        for (mem_render_entry_s* e : es) {
            if (prev) prev->next_entry = e;
            e->next_entry = nullptr;
            prev = e;
        }
    }
    // The drawing order as (entry letter, triangle) pairs.
    std::string order(const mem_render_entry_s* a, const mem_render_entry_s* b,
                      const mem_render_entry_s* c = nullptr) {
        std::string s;
        for (const frame_call_s& k : calls) {
            s += k.entry == a ? 'a' : k.entry == b ? 'b' : k.entry == c ? 'c' : '?';
            s += char('0' + k.tri);
        }
        return s;
    }
    // Draws the group of a and b chained as a, b and again as b, a: the
    // drawing order of each.
    std::pair<std::string, std::string> bothways(mem_render_entry_s* ea, mem_render_entry_s* eb) {
        chain({ea, eb});
        drawgroup(ea);
        std::string ab = order(ea, eb);
        calls.clear();
        chain({eb, ea});
        drawgroup(eb);
        return {ab, order(ea, eb)};
    }
    test::TestFrame fb{64, 48};
    test::TestMaterial mat;
};

TEST_F(FrameMerge, AllOffScreenDrawsNothing) {
    Kit a, b;
    a.tri(-1, 0, -1, 1, 0, -1, 0, 0, 1);
    b.tri(-1, 1, -1, 1, 1, -1, 0, 1, 1);
    mem_render_entry_s *ea = a.build(0, mat), *eb = b.build(0, mat);
    ea->off_screen = eb->off_screen = 1;
    chain({ea, eb});
    drawgroup(ea);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(reap, ea);
}

TEST_F(FrameMerge, DisjointDepthsDrawFarFirst) {
    Kit a, b;                           // a near, b far, a first in the chain
    a.tri(-1, 0, -1, 1, 0.5f, -1, 0, 0.2f, 1);
    b.tri(-1, 3, -1, 1, 3.5f, -1, 0, 3.2f, 1);
    mem_render_entry_s *ea = a.build(0, mat), *eb = b.build(0, mat);
    chain({ea, eb});
    drawgroup(ea);
    EXPECT_EQ(order(ea, eb), "b0a0");
}

// Two entries of one triangle each, chained as a, b and as b, a: the
// drawing order of each chain.
TEST_F(FrameMerge, PairsDrawInPainterOrder) {
    struct Case {
        const char* name;
        float a[9], b[9];
        const char *ab, *ba;
    } cases[] = {
        {"identical ranges keep the chain order",
         {-1, 0, -1, 1, 0.5f, -1, 0, 0.2f, 1}, {-1, 0, -1, 1, 0.5f, -1, 0, 0.2f, 1}, "a0b0", "b0a0"},
        // a: wide, its bottom edge level at screen centre, depth 0 .. 1 along
        // it, depth range 0 .. 1.6 (the larger sum). b: a narrow upright
        // triangle through that edge, depth 0.5 .. 0.8, deeper than a where
        // they cross.
        {"crossing edges draw the deeper first",
         {-2, 0, 0, 2, 1, 0, 0, 1.6f, 2}, {-0.2f, 0.8f, -1, 0.2f, 0.8f, -1, 0, 0.5f, 1}, "b0a0", "b0a0"},
        // a: a large triangle leaning back (depth 0 .. 6); b: a small one in
        // front of a's plane but deeper by its sum, ranges 30 times apart.
        {"small in front of a large plane draws after it",
         {-3, 0, -3, 3, 0, -3, 0, 6, 3}, {-0.3f, 4, 1.7f, 0.3f, 4, 1.7f, 0, 4.2f, 2.3f}, "a0b0", "a0b0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        Kit a, b;
        a.tri(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.a[6], c.a[7], c.a[8]);
        b.tri(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5], c.b[6], c.b[7], c.b[8]);
        mem_render_entry_s *ea = a.build(0, mat), *eb = b.build(0, mat);
        auto [ab, ba] = bothways(ea, eb);
        EXPECT_EQ(ab, c.ab);
        EXPECT_EQ(ba, c.ba);
    }
}

TEST_F(FrameMerge, UnknownTypeDrawsNothing) {
    Kit a, b;
    a.tri(-1, 0, -1, 1, 0.5f, -1, 0, 0.2f, 1);
    b.tri(-1, 3, -1, 1, 3.5f, -1, 0, 3.2f, 1);
    mem_render_entry_s *ea = a.build(60, mat), *eb = b.build(0, mat);
    ea->next_entry = nullptr;
    drawentry(ea);
    EXPECT_TRUE(calls.empty());
    chain({ea, eb});
    drawgroup(ea);
    EXPECT_EQ(order(ea, eb), "b0");
}

// A loaded geometry (kept copies made on its first draw) whose order for
// this view is empty and holds no page: nothing is drawn, and no page is
// read, traced (one stretch of the whole order) or on threads.
TEST_F(FrameMerge, EmptyOrderOfAKeptGeometryDrawsNothing) {
    Kit a;
    a.tri(-1, 0, -1, 1, 0.5f, -1, 0, 0.2f, 1);
    mem_render_entry_s* ea = a.build(0, mat);
    a.geo.t.geometry.load_stamp = 1;
    ea->no_ddh = 0;
    a.droot.va[0] = nullptr;
    ea->next_entry = nullptr;
    drawentry(ea);
    frame_trace = nullptr;
    drawentry(ea);
    EXPECT_TRUE(calls.empty());
    ea->no_ddh = 1;                     // the same entry with its page draws its triangle
    a.droot.va[0] = &a.dmid;
    frame_trace = record;
    drawentry(ea);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(!calls.empty() && calls[0].tri == 0);
    mem_geometry_s& g = a.geo.t.geometry;
    ASSERT_NE(g.kept_planes, nullptr);
    delete[] g.kept_planes;
    delete[] g.kept_tris;
    delete[] g.kept_normals;
    delete[] g.kept_points;
}

// Entries of one, three and no drawable triangles: every triangle once, the
// exhausted and the empty entry never again.
TEST_F(FrameMerge, ExhaustedEntriesAreNotSelectedAgain) {
    Kit a, b, c;
    a.tri(-1, 2, -1, 1, 2.5f, -1, 0, 2.2f, 1);
    b.tri(-1, 3, -1, 1, 3.5f, -1, 0, 3.2f, 1);
    b.tri(-1, 1, -1, 1, 1.5f, -1, 0, 1.2f, 1);
    b.tri(-1, 0, -1, 1, 0.5f, -1, 0, 0.2f, 1);
    c.tri(-1, 1, -1, 0, 1.2f, 1, 1, 1.5f, -1);  // its back to the camera
    mem_render_entry_s *ea = a.build(0, mat), *eb = b.build(0, mat), *ec = c.build(0, mat);
    chain({ea, eb, ec});
    drawgroup(ea);
    EXPECT_EQ(order(ea, eb, ec), "b0a0b1b2");
    EXPECT_EQ(ea->vzmax, -666.0f);
    EXPECT_EQ(eb->vzmax, -666.0f);
    EXPECT_EQ(ec->vzmax, -666.0f);
}

// In a group a transparent face-normal entry keeps f08011, and a
// cylindrical one takes the rule of the planar type (f08110 with a
// highlight, where alone it gets s08110).
TEST_F(FrameMerge, TypesInAGroup) {
    Kit a, b;
    a.tri(-1, 0, -1, 1, 0, -1, 0, 0, 1);
    b.tri(-1, 3, -1, 1, 3, -1, 0, 3, 1);
    mem_render_entry_s *ea = a.build(50, mat, 0.5f), *eb = b.build(30, mat, 0.5f);
    chain({ea, eb});
    drawgroup(ea);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, eb);
    EXPECT_EQ(calls[0].raster, f08110);
    EXPECT_GT(calls[0].hl[0], 0);
    EXPECT_EQ(calls[1].entry, ea);
    EXPECT_EQ(calls[1].raster, f08011);
    calls.clear();
    eb->next_entry = nullptr;
    drawentry(eb);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].raster, s08110);
}

// Random groups of 2 to 300 entries (past the remembered answers' limit
// too), of up to 10 triangles each, small and large, some facing away, some
// degenerate, some entries off screen: drawgroup draws every group as the
// plain selection does, call by call, and again when the same entries are
// chained anew in another order (answers of the last group must not count).
TEST_F(FrameMerge, RandomGroupsDrawAsThePlainSelection) {
    std::mt19937 rng(1919);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    const int sizes[] = {2, 3, 5, 17, 66, 120, 256, 257, 300};
    int groups = 0, merged = 0;
    for (int round = 0; round < 24; round++) {
        const int n = round < 9 ? sizes[round] : pick(2, 300);
        std::vector<std::unique_ptr<Kit>> kits;
        std::vector<mem_render_entry_s*> es;
        for (int k = 0; k < n; k++) {
            kits.push_back(std::make_unique<Kit>());
            Kit& kit = *kits.back();
            const float cx = uni(-2.5f, 2.5f), cy = uni(0.0f, 6.0f), cz = uni(-2.0f, 2.0f);
            const float scale = pick(0, 3) == 0 ? uni(1.0f, 4.0f) : uni(0.02f, 0.6f);
            const int m = pick(1, 10);          // a kit holds one page of points
            for (int t = 0; t < m; t++) {
                float c[9];
                for (int i = 0; i < 9; i++) c[i] = (i % 3 == 0 ? cx : i % 3 == 1 ? cy : cz) + scale * uni(-1, 1);
                if (pick(0, 15) == 0) c[6] = c[0], c[7] = c[1], c[8] = c[2];   // degenerate
                kit.tri(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
            }
            // Degenerate triangles give NaN face normals, which the kit would
            // store; the entries take the rejection of prepare for them.
            mem_render_entry_s* e = kit.build(pick(0, 4) == 0 ? 50 : 0, mat, 0.5f);
            e->off_screen = pick(0, 20) == 0 ? 1 : 0;
            es.push_back(e);
        }
        for (int pass = 0; pass < 2; pass++) {
            if (pass) std::shuffle(es.begin(), es.end(), rng);
            mem_render_entry_s* prev = nullptr;
            for (mem_render_entry_s* e : es) {
                if (prev) prev->next_entry = e;
                e->next_entry = nullptr;
                prev = e;
            }
            calls.clear();
            drawgroupplain(es[0]);
            const std::vector<frame_call_s> plain = calls;
            calls.clear();
            drawgroup(es[0]);
            EXPECT_EQ(reap, es[0]);
            SCOPED_TRACE("group of " + std::to_string(n) + ", chain " + std::to_string(pass));
            ASSERT_EQ(calls.size(), plain.size());
            for (size_t i = 0; i < calls.size(); i++) {
                const frame_call_s &a = calls[i], &b = plain[i];
                ASSERT_TRUE(a.entry == b.entry && a.tri == b.tri && a.clipper == b.clipper &&
                            a.raster == b.raster && a.sn[0] == b.sn[0] && a.sn[1] == b.sn[1] &&
                            a.sn[2] == b.sn[2] && a.hl[0] == b.hl[0] && a.hl[1] == b.hl[1] &&
                            a.hl[2] == b.hl[2])
                    << "call " << i;
            }
            // Interleaved: some call comes from another entry than the one before.
            for (size_t i = 1; i < calls.size(); i++)
                if (calls[i].entry != calls[i - 1].entry && calls[i].entry == calls[0].entry) {
                    merged++;
                    break;
                }
            groups++;
        }
    }
    EXPECT_EQ(groups, 48);
    EXPECT_GT(merged, 24);
}

}  // namespace
