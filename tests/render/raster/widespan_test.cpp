// The vector path of the flat texture members' long spans (widespan.h)
// against the pixel rule and against the members' portable loop: spans of
// 1 to 2048 columns at every column and row phase, with coordinates inside
// the map, crossing its edges and far outside it, with and without a
// channel map, at every shift, and s08100's shaded spans. Any difference is a changed byte of the
// renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/raster/scan.h"
#include "support/raster_frame.h"

namespace kmx {
namespace {

using test::TestFrame;
using test::TestMaterial;

// A map of random texels at some odd size, with arbitrary column and row
// tables (any texel may stand for any coordinate), its pixels after a
// header as a bitmap's are.
struct RandomMap {
    static constexpr int kHeader = 40;
    int w, h;
    std::vector<uint8_t> bytes;
    std::unique_ptr<textia> ti = std::make_unique<textia>();
    std::unique_ptr<texta> ta = std::make_unique<texta>();
    RandomMap(std::mt19937& rng, int w_, int h_) : w(w_), h(h_), bytes(kHeader + size_t(w_) * h_ * 3) {
        for (uint8_t& b : bytes) b = uint8_t(rng());
        uint8_t* px = bytes.data() + kHeader;
        for (int u = 0; u < 16384; u++) {
            ti->api[u] = int32_t(3 * (rng() % unsigned(w)));
            ta->ap[u] = px + size_t(3) * w * (rng() % unsigned(h));
        }
        // The very first and very last texels are reachable.
        ti->api[0] = 0, ta->ap[0] = px;
        ti->api[16383] = 3 * (w - 1), ta->ap[16383] = px + size_t(3) * w * (h - 1);
    }
};

// The byte of each column of s by the rule: the accumulators stepped one
// column at a time, the texel's channels through the map and the shift,
// DibDither at the column; the outside byte where the coordinates leave the
// map.
void rulespan(const scan::WideSpan& s, int y) {
    int64_t tx = s.tx, ty = s.ty;
    for (int x = s.xl; x <= s.xr; x++) {
        const int64_t u = tx >> 16, v = ty >> 16;
        if (u >= 0 && u <= 16383 && v >= 0 && v <= 16383) {
            const uint8_t* t = s.ap[v] + s.api[u];
            unsigned c[3];
            for (int k = 0; k < 3; k++) c[k] = unsigned(s.map ? s.map[t[k]] : t[k]) >> s.shift;
            s.p[x] = DibDither(c[2], c[1], c[0], x, y);
        } else {
            ASSERT_NE(s.outside, nullptr) << "column " << x << " leaves the map in an unchecked span";
            s.p[x] = s.outside[x & 7];
        }
        tx += s.txinc, ty += s.tyinc;
    }
}

// s08100's span by the rule: as rulespan, each channel through the shade
// table of the column's shade, the material's colour where the coordinates
// leave the map.
void ruleshaded(const scan::WideShadedSpan& ss, int y) {
    const scan::WideSpan& s = ss.s;
    int64_t tx = s.tx, ty = s.ty;
    int32_t n = ss.n;
    for (int x = s.xl; x <= s.xr; x++) {
        const int64_t u = tx >> 16, v = ty >> 16;
        const uint8_t* l = ss.shades[n >> 16];
        if (u >= 0 && u <= 16383 && v >= 0 && v <= 16383) {
            const uint8_t* t = s.ap[v] + s.api[u];
            s.p[x] = DibDither(l[t[2]], l[t[1]], l[t[0]], x, y);
        } else {
            ASSERT_TRUE(ss.checked) << "column " << x << " leaves the map in an unchecked span";
            s.p[x] = DibDither(l[ss.red], l[ss.green], l[ss.blue], x, y);
        }
        tx += s.txinc, ty += s.tyinc, n += ss.ninc;
    }
}

// Where a span's coordinates lie.
enum class Reach { Inside, Across, Outside, Far };

TEST(WideSpan, GivesTheRulesBytes) {
    if (!scan::span_path_available(scan::SpanPath::Avx512)) GTEST_SKIP() << "this processor lacks the path";
    std::mt19937 rng(19);
    const RandomMap map(rng, 37, 23);
    uint8_t chan[256];
    for (uint8_t& c : chan) c = uint8_t(rng());
    auto shades = std::make_unique<litea>();
    for (auto& row : shades->lti)
        for (uint8_t& c : row) c = uint8_t(rng());
    TestFrame a(2048, 8), b(2048, 8);
    auto u = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    const struct {
        Reach reach;
        int spans;
    } cases[] = {{Reach::Inside, 3000}, {Reach::Across, 3000}, {Reach::Outside, 500}, {Reach::Far, 500}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.spans; i++) {
            const int y = int(u(0, 7));
            const int n = i < 64 ? i + 1 : int(u(0, 3) == 0 ? u(1, 2048) : u(1, 100));
            const int xl = int(u(0, 2048 - n)), xr = xl + n - 1;
            // Ends in coordinate units; the steps as SpanAcc works them out.
            int64_t s0 = 0, s1 = 0, e0 = 0, e1 = 0;
            switch (c.reach) {
            case Reach::Inside: s0 = u(0, 16383), s1 = u(0, 16383), e0 = u(0, 16383), e1 = u(0, 16383); break;
            case Reach::Across: s0 = u(-3000, 19000), s1 = u(-3000, 19000), e0 = u(-3000, 19000), e1 = u(-3000, 19000); break;
            case Reach::Outside: s0 = u(16384, 40000), s1 = u(-5000, 20000), e0 = u(16384, 40000), e1 = u(-5000, 20000); break;
            case Reach::Far: s0 = u(-(1 << 30), 1 << 30), s1 = u(-(1 << 30), 1 << 30), e0 = u(-(1 << 30), 1 << 30), e1 = u(-(1 << 30), 1 << 30); break;
            }
            if (u(0, 1)) std::swap(s0, s1), std::swap(e0, e1);
            scan::WideSpan s{};
            s.xl = xl, s.xr = xr, s.q = y;
            s.tx = scan::start64(s0), s.txinc = scan::step64(s0, e0, n - 1);
            s.ty = scan::start64(s1), s.tyinc = scan::step64(s1, e1, n - 1);
            s.api = map.ti->api, s.ap = map.ta->ap;
            s.map = u(0, 1) ? chan : nullptr;
            s.shift = s.map ? 0 : unsigned(u(0, 31));
            uint8_t outside[8];
            for (uint8_t& o : outside) o = uint8_t(rng());
            const bool inmap = (uint64_t(s0) | uint64_t(s1) | uint64_t(e0) | uint64_t(e1)) <= 16383;
            s.outside = inmap && u(0, 1) ? nullptr : outside;
            a.select();
            s.p = &a.at(0, y);
            scan::wide_flat(s);
            b.select();
            s.p = &b.at(0, y);
            rulespan(s, y);
            ASSERT_EQ(a.pixels(), b.pixels()) << "span " << i << " columns " << xl << ".." << xr << " row " << y;
            // The same span shaded: shades that stay within a few values
            // over sixteen columns, and shades that sweep the table.
            const int n0 = int(u(0, 255));
            const int n1 = u(0, 1) ? std::clamp(n0 + int(u(-8, 8)), 0, 255) : int(u(0, 255));
            scan::WideShadedSpan ss{s, shades->lti, scan::start32(n0), scan::step32(n0, n1, n - 1),
                                          !inmap, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            a.select();
            ss.s.p = &a.at(0, y);
            scan::wide_shaded(ss);
            b.select();
            ss.s.p = &b.at(0, y);
            ruleshaded(ss, y);
            ASSERT_EQ(a.pixels(), b.pixels()) << "shaded span " << i << " columns " << xl << ".." << xr << " row " << y;
        }
    }
    EXPECT_TRUE(a.guards_intact());
}

// The members through their entries on both paths, on triangles across a
// frame 2048 columns wide: the long spans go the vector way on one and the
// members' own loop on the other.
TEST(WideSpan, MembersGiveThePortableBytes) {
    if (!scan::span_path_available(scan::SpanPath::Avx512)) GTEST_SKIP() << "this processor lacks the path";
    const scan::SpanPath was = scan::span_path();
    TestMaterial m;
    m.install();
    std::mt19937 rng(1919);
    TestFrame a(2048, 96), b(2048, 96);
    auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const struct {
        const char* name;
        rasterizer_fn fn;
    } members[] = {{"f08100", f08100}, {"f08110", f08110}, {"a08100", a08100}, {"s08100", s08100}};
    for (const auto& mb : members) {
        for (int i = 0; i < 600; i++) {
            const int reach = i % 3 == 0 ? 0 : i % 3 == 1 ? 3000 : 1 << 28;
            int v[3][6];
            for (auto& c : v) {
                c[0] = u(0, 2047), c[1] = u(0, 95), c[2] = u(0, 255), c[3] = u(0, 31);
                c[4] = u(-reach, 16383 + reach), c[5] = u(-reach, 16383 + reach);
            }
            attf = u(0, 40);
            for (TestFrame* fr : {&a, &b}) {
                fr->select();
                scan::use_span_path(fr == &a ? scan::SpanPath::Avx512 : scan::SpanPath::Portable);
                x1 = v[0][0], y1 = v[0][1], n1 = v[0][2], h1 = v[0][3], tx1 = v[0][4], ty1 = v[0][5];
                x2 = v[1][0], y2 = v[1][1], n2 = v[1][2], h2 = v[1][3], tx2 = v[1][4], ty2 = v[1][5];
                x3 = v[2][0], y3 = v[2][1], n3 = v[2][2], h3 = v[2][3], tx3 = v[2][4], ty3 = v[2][5];
                mb.fn();
            }
            if (i % 50 == 49) {
                ASSERT_EQ(a.pixels(), b.pixels()) << mb.name << " after triangle " << i;
            }
        }
    }
    scan::use_span_path(was);
    EXPECT_TRUE(a.guards_intact());
}

}  // namespace
}  // namespace kmx
