// Triangle clipping: what reaches the rasterizer, for each clipper.
#include "render/clip/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/frame/triangle.h"
#include "render/math/math.h"
#include "scene/entry.h"
#include "support/corner_run.h"
#include "support/raster_frame.h"
#include "support/tempdir.h"

namespace kmx {
namespace {

// One rasterizer call as the clipper set it up.
struct Call {
    int x[3], y[3], n[3], h[3], tx[3], ty[3];
    int vis_before;     // reap->tri_vis when the call came
};
std::vector<Call> g_calls;
mem_render_entry_s g_entry;

void record() {
    g_calls.push_back({{x1, x2, x3}, {y1, y2, y3}, {n1, n2, n3}, {h1, h2, h3}, {tx1, tx2, tx3},
                       {ty1, ty2, ty3}, reap->tri_vis});
    reap->tri_vis = 0;  // the clipper must set it again after this call
}

// A 64 x 64 frame: picw1 = pich1 = camd = 32, so a vertex at screen (sx, sy)
// and depth z lies at view ((sx - 32) z / 32, (sy - 32) z / 32, z), exact in
// binary for these sizes.
class Clip : public ::testing::Test {
protected:
    void SetUp() override {
        picw = 64;
        pich = 64;
        framebuf_derive();
        camd = float(pich / 2);
        calcvt();
        g_entry = {};
        reap = &g_entry;
        g_calls.clear();
    }
};

struct P {
    float sx, sy, z = 1.0f;
    int sn = 0, hl = 0, stx = 0, sty = 0;
    float x() const { return (sx - 32.0f) * z / 32.0f; }
    float y() const { return (sy - 32.0f) * z / 32.0f; }
};

enum Which { kClipt0, kClipt1, kClipt2 };
void run(Which w, const P& a, const P& b, const P& c, int sn1 = 0, int hl1 = 0) {
    switch (w) {
    case kClipt0:
        clipt0(record, 0, a.x(), a.y(), a.z, b.x(), b.y(), b.z, c.x(), c.y(), c.z, sn1, hl1);
        break;
    case kClipt1:
        clipt1(record, 0, a.x(), a.y(), a.z, a.sn, a.hl, b.x(), b.y(), b.z, b.sn, b.hl, c.x(), c.y(),
               c.z, c.sn, c.hl);
        break;
    case kClipt2:
        clipt2(record, 0, a.x(), a.y(), a.z, a.sn, a.hl, a.stx, a.sty, b.x(), b.y(), b.z, b.sn, b.hl,
               b.stx, b.sty, c.x(), c.y(), c.z, c.sn, c.hl, c.stx, c.sty);
        break;
    }
}

bool same_vertex(const Call& a, int i, const Call& b, int j) {
    return a.x[i] == b.x[j] && a.y[i] == b.y[j] && a.n[i] == b.n[j] && a.h[i] == b.h[j] &&
           a.tx[i] == b.tx[j] && a.ty[i] == b.ty[j];
}

TEST_F(Clip, InsideTriangleDrawnOnceInItsOrder) {
    const P a{10, 12, 1, 5, 1, 100, 200}, b{50, 13, 2, 250, 31, 16000, 0}, c{20, 40, 0.5f, 128, 7, -4, 9};
    run(kClipt2, a, b, c);
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& k = g_calls[0];
    EXPECT_EQ(k.x[0], 10); EXPECT_EQ(k.y[0], 12);
    EXPECT_EQ(k.x[1], 50); EXPECT_EQ(k.y[1], 13);
    EXPECT_EQ(k.x[2], 20); EXPECT_EQ(k.y[2], 40);
    EXPECT_EQ(k.n[1], 250); EXPECT_EQ(k.h[1], 31); EXPECT_EQ(k.tx[2], -4); EXPECT_EQ(k.ty[0], 200);
    EXPECT_EQ(g_entry.tri_vis, 1);
}

// Cases judged by the number of calls and where the pieces land.
TEST_F(Clip, PlaneCases) {
    struct Case {
        const char* name;
        P a, b, c;
        size_t calls;
    } cases[] = {
        // Column 64 lies on the right plane: d = 0 there.
        {"touching the right plane from inside: no cut", {64, 20}, {20, 10}, {30, 50}, 1},
        {"one vertex on the plane, two outside: dropped", {64, 20}, {80, 10}, {90, 50}, 0},
        {"vertex on the plane between outside and inside: one piece", {64, 20}, {90, 10}, {20, 40}, 1},
        {"right edge, one vertex inside", {20, 30}, {90, 10}, {100, 50}, 1},
        {"right edge, two vertices inside", {20, 10}, {30, 50}, {100, 30}, 2},
        {"crossing all four edges", {224, -139}, {49, 13}, {-80, 169}, 14},
        {"behind the camera", {10, 10, -1}, {50, 20, -2}, {30, 50, -0.5f}, 0},
        {"outside the right plane entirely", {70, 10}, {90, 20}, {200, 50}, 0},
    };
    for (const Case& c : cases) {
        for (Which w : {kClipt0, kClipt1, kClipt2}) {
            SCOPED_TRACE(std::string(c.name) + " / clipt" + std::to_string(int(w)));
            g_calls.clear();
            g_entry.tri_vis = 0;
            run(w, c.a, c.b, c.c);
            ASSERT_EQ(g_calls.size(), c.calls);
            EXPECT_EQ(g_entry.tri_vis, c.calls ? 1 : 0);
            for (size_t i = 0; i < g_calls.size(); i++) {
                if (i) {
                    EXPECT_EQ(g_calls[i].vis_before, 1) << "tri_vis after call " << i;
                }
                for (int v = 0; v < 3; v++) {
                    EXPECT_GE(g_calls[i].x[v], 0);
                    EXPECT_LE(g_calls[i].x[v], picw_1);
                    EXPECT_GE(g_calls[i].y[v], 0);
                    EXPECT_LE(g_calls[i].y[v], pich_1);
                }
            }
        }
    }
}

// No cut at a plane touched from inside: the vertex on it projects one past
// the last column and is limited to it; the others keep their places.
TEST_F(Clip, TouchingVertexLimitedToLastColumn) {
    run(kClipt1, {64, 20, 1, 9, 2}, {20, 10, 1, 99, 3}, {30, 50, 1, 200, 4});
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& k = g_calls[0];
    EXPECT_EQ(k.x[0], 63); EXPECT_EQ(k.y[0], 20); EXPECT_EQ(k.n[0], 9);
    EXPECT_EQ(k.x[1], 20); EXPECT_EQ(k.y[1], 10); EXPECT_EQ(k.n[1], 99);
    EXPECT_EQ(k.x[2], 30); EXPECT_EQ(k.y[2], 50); EXPECT_EQ(k.h[2], 4);
}

// A vertex exactly on the plane between the outside and the inside vertex
// stays where it is; only the outside vertex is cut.
TEST_F(Clip, VertexOnPlaneStaysUnchanged) {
    // Half-pixel positions: a vertex taken through a plane frame and back may
    // move by a rounding step, which must not cross a pixel boundary here.
    run(kClipt1, {64, 20.5f, 1, 40, 0}, {96, 20.5f, 1, 0, 0}, {32, 36.5f, 1, 101, 0});
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& k = g_calls[0];
    // Sorted by distance: outside (96) first, then the one on the plane, then inside.
    EXPECT_EQ(k.x[1], 63); EXPECT_EQ(k.y[1], 20); EXPECT_EQ(k.n[1], 40);
    EXPECT_EQ(k.x[2], 32); EXPECT_EQ(k.n[2], 101);
    EXPECT_EQ(k.x[0], 63);
}

// Two vertices inside: the pieces (P, Q, v3) and (v2, Q, v3) share Q, the
// cut on the edge from the outside vertex to the middle one; attributes are
// interpolated from the outside end and truncated.
TEST_F(Clip, TwoInsideGiveTwoPiecesSharingTheCut) {
    // Outside at column 96, middle at 32 (half way in distance), inside at 8.
    const P out{96, 20.5f, 1, 0, 31, 1000, 7}, mid{32, 20.5f, 1, 101, 0, 3001, 7},
        in{8.5f, 50.5f, 1, 60, 10, 0, 7};
    run(kClipt2, out, mid, in);
    ASSERT_EQ(g_calls.size(), 2u);
    const Call &a = g_calls[0], &b = g_calls[1];
    EXPECT_TRUE(same_vertex(a, 1, b, 1)) << "Q shared";
    EXPECT_TRUE(same_vertex(a, 2, b, 2)) << "v3 shared";
    EXPECT_EQ(a.x[1], 63); EXPECT_EQ(a.y[1], 20);
    EXPECT_EQ(a.n[1], 50); EXPECT_EQ(a.h[1], 15); EXPECT_EQ(a.tx[1], 2000); EXPECT_EQ(a.ty[1], 7);
    EXPECT_EQ(a.x[0], 63);
    EXPECT_EQ(b.x[0], 32); EXPECT_EQ(b.n[0], 101);
    EXPECT_EQ(a.x[2], 8); EXPECT_EQ(a.y[2], 50);
}

// One vertex inside: one piece, both cut vertices in the last column.
TEST_F(Clip, OneInsideCutsLandOnTheLastColumn) {
    run(kClipt1, {20.5f, 30.5f, 1, 200, 5}, {90.5f, 10.5f, 1, 0, 0}, {100.5f, 50.5f, 1, 0, 0});
    ASSERT_EQ(g_calls.size(), 1u);
    const Call& k = g_calls[0];
    int on_edge = 0;
    for (int v = 0; v < 3; v++) {
        if (k.x[v] == 63) {
            on_edge++;
            EXPECT_LT(k.n[v], 200);
        } else {
            EXPECT_EQ(k.x[v], 20);
            EXPECT_EQ(k.y[v], 30);
            EXPECT_EQ(k.n[v], 200);
        }
    }
    EXPECT_EQ(on_edge, 2);
}

// An edge shared by two triangles is cut at one point, whichever way round
// each triangle runs along it and whichever of the two cases (one or two
// vertices inside) each triangle falls into: neighbours meet without a gap
// or an overlap at the frame's edge. The edge from A (outside one plane) to
// B (inside) is shared by A B C and B A D, C inside and D inside or outside;
// the texture coordinates are large, so a cut worked out another way shows
// in their last bits.
TEST_F(Clip, SharedEdgeIsCutAtOnePoint) {
    std::mt19937 rng(15);
    auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto attr = [&](P p) {
        p.z = u(0.5f, 3.0f);
        p.sn = int(rng() % 256), p.hl = int(rng() % 32);
        p.stx = int(rng() % (1u << 25)) - (1 << 24), p.sty = int(rng() % (1u << 25)) - (1 << 24);
        return p;
    };
    // Screen positions in the frame of the right plane (column 64), turned
    // to the other three planes.
    auto place = [](int plane, float a, float b) -> std::pair<float, float> {
        switch (plane) {
        case 0: return {a, b};
        case 1: return {64 - a, b};
        case 2: return {b, a};
        default: return {b, 64 - a};
        }
    };
    auto vertices = [](const std::vector<Call>& calls) {
        std::vector<Call> v;
        for (const Call& k : calls)
            for (int i = 0; i < 3; i++)
                v.push_back({{k.x[i]}, {k.y[i]}, {k.n[i]}, {k.h[i]}, {k.tx[i]}, {k.ty[i]}, 0});
        return v;
    };
    for (int i = 0; i < 400; i++) {
        const int plane = i % 4;
        auto at = [&](float a, float b) {
            auto [sx, sy] = place(plane, a, b);
            return attr(P{sx, sy});
        };
        const P A = at(u(70, 200), u(4, 60)), B = at(u(4, 60), u(4, 60)), C = at(u(4, 60), u(4, 60));
        const P D = i % 8 < 4 ? at(u(4, 60), u(4, 60)) : at(u(70, 200), u(4, 60));
        const P t1[3] = {A, B, C}, t2[3] = {B, A, D};
        const int r1 = int(rng() % 3), r2 = int(rng() % 3);
        SCOPED_TRACE("case " + std::to_string(i) + ", plane " + std::to_string(plane));
        g_calls.clear();
        run(kClipt2, t1[r1], t1[(r1 + 1) % 3], t1[(r1 + 2) % 3]);
        const std::vector<Call> v1 = vertices(g_calls);
        g_calls.clear();
        run(kClipt2, t2[r2], t2[(r2 + 1) % 3], t2[(r2 + 2) % 3]);
        const std::vector<Call> v2 = vertices(g_calls);
        // B comes through unchanged in both; the cut of A-B must be common too.
        bool cut_shared = false;
        for (const Call& a : v1)
            for (const Call& b : v2)
                if (same_vertex(a, 0, b, 0) && !(a.tx[0] == B.stx && a.ty[0] == B.sty))
                    cut_shared = true;
        ASSERT_TRUE(cut_shared) << "the two triangles cut their common edge at different points";
    }
}

TEST_F(Clip, Clipt0KeepsItsShadeAndHighlight) {
    run(kClipt0, {224, -139}, {49, 13}, {-80, 169}, 77, 9);
    ASSERT_EQ(g_calls.size(), 14u);
    for (const Call& k : g_calls) {
        EXPECT_EQ(k.n[0], 77);
        EXPECT_EQ(k.h[0], 9);
    }
}

// A triangle through the eye: a vertex at the apex has nothing to project;
// an edge through the eye leaves a cut point next to it, whose projection is
// limited to the frame.
TEST_F(Clip, TrianglesThroughTheEye) {
    clipt1(record, 0, 0, 0, 0, 1, 1, 0.2f, 0.1f, 2, 1, 1, -0.3f, 0.2f, 3, 1, 1);
    EXPECT_EQ(g_calls.size(), 0u) << "vertex at the eye";
    clipt1(record, 0, -1, 0, -1, 1, 1, 1, 0, 1, 1, 1, 0, 0.5f, 3, 1, 1);
    for (const Call& k : g_calls)
        for (int v = 0; v < 3; v++) {
            EXPECT_TRUE(k.x[v] >= 0 && k.x[v] <= picw_1 && k.y[v] >= 0 && k.y[v] <= pich_1);
        }
}

TEST_F(Clip, PlaneOutsideRangeReturns) {
    clipt0(record, 4, 0, 0, 1, 0.1f, 0, 1, 0, 0.1f, 1, 0, 0);
    clipt0(record, -1, 0, 0, 1, 0.1f, 0, 1, 0, 0.1f, 1, 0, 0);
    EXPECT_EQ(g_calls.size(), 0u);
}

// Thousands of random triangles -- huge, tiny, degenerate, behind the eye,
// with infinities and NaN -- through every clipper and each of its
// rasterizers: nothing is written outside the frame buffer and every call
// comes with coordinates inside the frame.
TEST(ClipProperty, RandomTrianglesStayInTheFrame) {
    struct Pairing { const char* name; int clipper; rasterizer_fn fn; } pairings[] = {
        {"f08000", 0, f08000}, {"s08000", 1, s08000}, {"s08010", 1, s08010},
        {"s08011", 2, s08011}, {"f08011", 2, f08011}, {"f08100", 2, f08100},
        {"f08110", 2, f08110}, {"a08100", 2, a08100}, {"s08100", 2, s08100},
        {"s08110", 2, s08110},
    };
    test::TestMaterial mat;
    std::mt19937 rng(20261222);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const float scales[] = {1e-6f, 1e-2f, 1.0f, 30.0f, 1e4f, 1e12f, 1e30f};
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1e38f, -1e38f};
    auto coord = [&](float s) {
        if (pick(50) == 0) return specials[pick(7)];
        return uni(-s, s);
    };
    static const int kPerPairing = 1500;
    for (const Pairing& p : pairings) {
        SCOPED_TRACE(p.name);
        int visible = 0;
        for (int i = 0; i < kPerPairing; i++) {
            int w = 16 * (1 + pick(6)), h = 4 * (1 + pick(20));
            test::TestFrame f(w, h, 0);
            camd = float(pich / 2);
            calcvt();
            mem_render_entry_s e{};
            reap = &e;
            mat.install();
            trctr = uint8_t(1 + pick(200));
            attf = pick(40);
            float v[9];
            float s = scales[pick(7)];
            for (int k = 0; k < 9; k++) v[k] = coord(s);
            if (pick(4) == 0) v[2] = v[5] = v[8] = std::fabs(v[2]) + 0.5f;   // in front
            if (pick(8) == 0) { v[3] = v[0]; v[4] = v[1]; v[5] = v[2]; }      // two equal
            if (pick(8) == 0) for (int k = 0; k < 3; k++) v[6 + k] = 2 * v[3 + k] - v[k];  // collinear
            int at[12];
            for (int k = 0; k < 3; k++) {
                at[4 * k + 0] = pick(256);
                at[4 * k + 1] = pick(32);
                bool far = pick(5) == 0;
                at[4 * k + 2] = far ? int(rng()) : pick(40000) - 12000;
                at[4 * k + 3] = far ? int(rng()) : pick(40000) - 12000;
            }
            if (p.clipper == 0)
                clipt0(p.fn, 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], at[0], at[1]);
            else if (p.clipper == 1)
                clipt1(p.fn, 0, v[0], v[1], v[2], at[0], at[1], v[3], v[4], v[5], at[4], at[5],
                       v[6], v[7], v[8], at[8], at[9]);
            else
                clipt2(p.fn, 0, v[0], v[1], v[2], at[0], at[1], at[2], at[3], v[3], v[4], v[5],
                       at[4], at[5], at[6], at[7], v[6], v[7], v[8], at[8], at[9], at[10], at[11]);
            ASSERT_TRUE(f.guards_intact()) << "triangle " << i;
            visible += e.tri_vis;
        }
        EXPECT_GT(visible, kPerPairing / 5) << "too few triangles reached the rasterizer";
    }
}

// Corners that clipinside calls inside take drawinside's one call: on
// random triangles whose corners sit on, just inside and just outside the
// four side planes and near the eye plane (z tiny, zero, negative), at
// random frame sizes and focal lengths, every triangle of three inside
// corners gets from the clippers exactly the call drawinside makes (every
// rasterizer input, tri_vis), so the frame renderer may skip the plane
// steps for it.
TEST(ClipInside, InsideTrianglesGetTheClippersOneCall) {
#ifdef NDEBUG
    constexpr int kTriangles = 1000000;
#else
    constexpr int kTriangles = 60000;
#endif
    std::mt19937 rng(20261225);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::vector<uint8_t> pix, marks;
    // Every global a clipper may set, filled with a mark before each call,
    // so a global one path sets and the other leaves shows.
    auto mark = [](int v) {
        x1 = y1 = x2 = y2 = x3 = y3 = v;
        n1 = n2 = n3 = h1 = h2 = h3 = v;
        tx1 = ty1 = tx2 = ty2 = tx3 = ty3 = v;
    };
    auto take = []() {
        g_calls.push_back({{x1, x2, x3}, {y1, y2, y3}, {n1, n2, n3}, {h1, h2, h3},
                           {tx1, tx2, tx3}, {ty1, ty2, ty3}, reap->tri_vis});
    };
    auto take_at = [](const int* x, const int* y, const int* n, const int* h, const int* tx,
                      const int* ty) {
        g_calls.push_back({{x[0], x[1], x[2]}, {y[0], y[1], y[2]}, {n[0], n[1], n[2]},
                           {h[0], h[1], h[2]}, {tx[0], tx[1], tx[2]}, {ty[0], ty[1], ty[2]},
                           reap->tri_vis});
    };
    int inside = 0, nearedge = 0;
    for (int i = 0; i < kTriangles; i++) {
        if (i % 2000 == 0) {
            picw = 16 * (1 + pick(128));
            pich = 4 * (1 + pick(512));
            framebuf_derive();
            camd = float(pich / 2) * (pick(3) == 0 ? uni(0.25f, 4.0f) : 1.0f);
            calcvt();
        }
        // A screen position near an edge, a corner or anywhere, and a depth.
        auto along = [&](float side) {
            switch (pick(9)) {
            case 0: return 0.0f;
            case 1: return side;
            case 2: return (pick(2) ? 0.0f : side) + uni(-1e-3f, 1e-3f) * side;
            case 3: return uni(-0.05f, 1.05f) * side;
            default: return uni(0.0f, 1.0f) * side;
            }
        };
        float v[9];
        bool edgy = false;
        for (int k = 0; k < 3; k++) {
            float sx = along(float(picw)), sy = along(float(pich));
            float z;
            switch (pick(12)) {
            case 0: z = uni(-1e-6f, 1e-6f); break;
            case 1: z = pick(2) ? 0.0f : -0.0f; break;
            case 2: z = 1e-38f * float(1 + pick(4)); break;
            default: z = uni(0.01f, 200.0f); break;
            }
            // The view point that projects to (sx, sy) at depth z.
            v[3 * k] = (sx - float(picw1)) * z / float(pich1) * (float(pich1) / camd);
            v[3 * k + 1] = (sy - float(pich1)) * z / float(pich1) * (float(pich1) / camd);
            v[3 * k + 2] = z;
            edgy = edgy || sx < 1.0f || sx > float(picw) - 1.0f || sy < 1.0f ||
                   sy > float(pich) - 1.0f || z < 1e-5f;
        }
        int px[3], py[3];
        bool in = true;
        for (int k = 0; k < 3; k++)
            in = clipinside(v[3 * k], v[3 * k + 1], v[3 * k + 2], &px[k], &py[k]) && in;
        if (!in) continue;
        inside++;
        nearedge += edgy;
        int at[12];
        for (int k = 0; k < 3; k++) {
            at[4 * k] = pick(256), at[4 * k + 1] = pick(32);
            at[4 * k + 2] = int(rng()), at[4 * k + 3] = pick(40000) - 12000;
        }
        const int m = int(rng());
        for (int w = 0; w < 3; w++) {
            mem_render_entry_s e{};
            reap = &e;
            g_calls.clear();
            mark(m);
            if (w == 0)
                clipt0(take, 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], at[0], at[1]);
            else if (w == 1)
                clipt1(take, 0, v[0], v[1], v[2], at[0], at[1], v[3], v[4], v[5], at[4], at[5],
                       v[6], v[7], v[8], at[8], at[9]);
            else
                clipt2(take, 0, v[0], v[1], v[2], at[0], at[1], at[2], at[3], v[3], v[4], v[5],
                       at[4], at[5], at[6], at[7], v[6], v[7], v[8], at[8], at[9], at[10], at[11]);
            const int visclip = e.tri_vis;
            e.tri_vis = 0;
            mark(m);
            // What the clipper leaves unset, the mark: clipt0 sets vertex 1's
            // shade and highlight, clipt1 no texture coordinates.
            int n[3], h[3], tx[3], ty[3];
            for (int k = 0; k < 3; k++) {
                n[k] = w > 0 || k == 0 ? at[4 * k] : m;
                h[k] = w > 0 || k == 0 ? at[4 * k + 1] : m;
                tx[k] = w == 2 ? at[4 * k + 2] : m;
                ty[k] = w == 2 ? at[4 * k + 3] : m;
            }
            drawinside(take_at, px, py, n, h, tx, ty);
            ASSERT_EQ(g_calls.size(), 2u) << "triangle " << i << " clipper " << w;
            const Call& a = g_calls[0];
            const Call& b = g_calls[1];
            for (int k = 0; k < 3; k++)
                ASSERT_TRUE(same_vertex(a, k, b, k) && a.vis_before == b.vis_before)
                    << "triangle " << i << " clipper " << w << " corner " << k;
            ASSERT_EQ(visclip, 1);
            ASSERT_EQ(e.tri_vis, 1);
        }
    }
    // Both kinds are well represented: the comparison is not vacuous.
    EXPECT_GT(inside, kTriangles / 20);
    EXPECT_GT(nearedge, inside / 4);
}

// The frame renderer's corner pass (cornerrun, four points at a time) gives
// each corner what corner and clipinside give it one at a time: the same
// view position bits, the same inside classification and, inside, the same
// pixel. Random points on, just inside and just outside the side planes,
// near and behind the eye plane, far out (projections past the int range)
// and NaN, through random world-to-view matrices and frame sizes; runs of
// triangles that share points, so that a point is listed once.
TEST(ClipInside, CornerPassGivesTheCornersOfClipinside) {
#ifdef NDEBUG
    constexpr int kRuns = 40000;
#else
    constexpr int kRuns = 3000;
#endif
    using namespace frame_detail;
    std::mt19937 rng(20261226);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    float* const tc[] = {&tc11, &tc12, &tc13, &tc21, &tc22, &tc23,
                         &tc31, &tc32, &tc33, &tc41, &tc42, &tc43};
    constexpr int kPoints = 64;
    std::vector<float> pts(3 * kPoints);
    std::vector<kept_tri_s> tris(kOrderRun);
    std::vector<corner_s> slots(kPoints);
    long inside = 0, outside = 0, odd = 0;
    for (int r = 0; r < kRuns; r++) {
        if (r % 50 == 0) {
            picw = 16 * (1 + pick(128));
            pich = 4 * (1 + pick(512));
            framebuf_derive();
            camd = float(pich / 2) * (pick(3) == 0 ? uni(0.25f, 4.0f) : 1.0f);
            calcvt();
        }
        // Half the runs view space itself, so that the points land where
        // they are placed; the others through a random matrix.
        const bool identity = r % 2 == 0;
        for (int k = 0; k < 12; k++) *tc[k] = identity ? (k % 4 == 0 ? 1.0f : 0.0f) : uni(-2.0f, 2.0f);
        for (int p = 0; p < kPoints; p++) {
            float* u = &pts[3 * size_t(p)];
            float z;
            switch (pick(12)) {
            case 0: z = uni(-1e-6f, 1e-6f); break;
            case 1: z = pick(2) ? 0.0f : -0.0f; break;
            case 2: z = -uni(0.0f, 50.0f); break;
            default: z = uni(0.01f, 200.0f); break;
            }
            auto along = [&](float side) {
                switch (pick(8)) {
                case 0: return 0.0f;
                case 1: return side;
                case 2: return (pick(2) ? 0.0f : side) + uni(-1e-3f, 1e-3f) * side;
                case 3: return uni(-3.0f, 4.0f) * side;
                default: return uni(0.0f, 1.0f) * side;
                }
            };
            const float sx = along(float(picw)), sy = along(float(pich));
            u[0] = (sx - float(picw1)) * z / camd;
            u[1] = (sy - float(pich1)) * z / camd;
            u[2] = z;
            if (pick(40) == 0) u[pick(3)] = pick(2) ? std::numeric_limits<float>::quiet_NaN() : 3e38f;
            if (pick(40) == 0) u[0] = uni(-1.0f, 1.0f) * 1e30f, u[2] = 1e-30f;   // far past the int range
        }
        std::vector<int> run;
        const cornercache_s cc = test::random_run(pick, tris, slots, pts, r, &run);
        const int m = static_cast<int>(run.size());
        cornerrun<0>(nullptr, cc, run.data(), m);
        for (int j = 0; j < m; j++)
            for (int i = 0; i < 3; i++) {
                const int p = tris[size_t(j)].pt[i];
                const corner_s& got = slots[size_t(p)];
                ASSERT_EQ(got.stamp, cc.stamp);
                corner_s want{};
                const float* u = &pts[3 * size_t(p)];
                corner<0, false>(nullptr, u[0], u[1], u[2], 0.0f, 0.0f, 0.0f, want);
                ASSERT_EQ(std::memcmp(&got.vx, &want.vx, 3 * sizeof(float)), 0)
                    << "run " << r << " point " << p;
                ASSERT_EQ(got.inside, want.inside) << "run " << r << " point " << p;
                if (want.inside) {
                    ASSERT_EQ(got.sx, want.sx) << "run " << r << " point " << p;
                    ASSERT_EQ(got.sy, want.sy) << "run " << r << " point " << p;
                }
                (want.inside ? inside : outside)++;
                odd += !std::isfinite(want.vx) || !std::isfinite(want.vz);
            }
    }
    EXPECT_GT(inside, outside / 10);
    EXPECT_GT(outside, inside / 10);
    EXPECT_GT(odd, 0);
}

}  // namespace
}  // namespace kmx

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kmx {
namespace {

// A few triangles of different members through the clippers, written as a
// picture to look at; the frame's guard bytes stay intact.
TEST(ClipPicture, FewTrianglesThroughTheClippers) {
    test::TestFrame f(192, 144, aWinGHalftoneTranslation[36]);
    test::TestMaterial mat;
    framebuf_halftone();
    camd = float(pich / 2);
    calcvt();
    mem_render_entry_s e{};
    reap = &e;
    // Flat, partly beyond the left edge.
    mat.install(220, 40, 30);
    clipt0(f08000, 0, -3.6f, -0.8f, 2, -0.2f, -0.9f, 2, -1.0f, 0.9f, 2, 230, 0);
    // Gouraud with a highlight at one corner.
    mat.install(60, 200, 90);
    clipt1(s08010, 0, 0.1f, -0.9f, 2, 40, 0, 1.3f, -0.6f, 2, 255, 20, 0.6f, 0.5f, 2, 150, 0);
    // Textured, crossing the bottom and right edges.
    clipt2(s08110, 0, 0.3f, 0.2f, 2, 255, 0, 0, 0, 3.4f, 0.7f, 2, 200, 4, 16383, 0, 0.9f, 2.6f, 2,
           120, 0, 8000, 16383);
    // Unlit texture in the top right corner, a quarter of its brightness.
    attf = 2;
    clipt2(a08100, 0, 1.0f, -1.0f, 2, 0, 0, 0, 0, 1.35f, -1.0f, 2, 0, 0, 16383, 0, 1.35f, -0.3f, 2,
           0, 0, 16383, 16383);
    // Transparent over the flat and the Gouraud triangle.
    mat.install();
    trctr = 1;
    clipt2(s08011, 0, -0.9f, -0.3f, 2, 40, 0, 0, 0, 0.8f, -0.2f, 2, 250, 10, 0, 0, -0.2f, 0.8f, 2,
           140, 0, 0, 0);
    EXPECT_TRUE(f.guards_intact());
    EXPECT_EQ(e.tri_vis, 1);

    const std::string dir = test::make_temp_dir("kmx_clip_picture_");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/triangles.ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << f.width() << " " << f.height() << "\n255\n";
    for (int y = 0; y < f.height(); y++)
        for (int x = 0; x < f.width(); x++) {
            const pal_entry_s& p = peEntry[f.at(x, y)];
            out.put(char(p.peRed)).put(char(p.peGreen)).put(char(p.peBlue));
        }
    ASSERT_TRUE(out.good());
    std::printf("picture: %s\n", path.c_str());
}

}  // namespace
}  // namespace kmx
