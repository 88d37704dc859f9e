// Rasterizer family: exact pixels on small frames.
#include "render/raster/raster.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/raster_frame.h"

namespace kmx {
namespace {

using test::TestFrame;
using test::TestMaterial;

struct Member {
    const char* name;
    rasterizer_fn fn;
    bool shade, highlight, texture, transparent;   // what it interpolates / blends
};
const Member kMembers[] = {
    {"f08000", f08000, false, false, false, false}, {"s08000", s08000, true, false, false, false},
    {"s08010", s08010, true, true, false, false},   {"s08011", s08011, true, true, false, true},
    {"f08011", f08011, false, true, false, true},   {"f08100", f08100, false, false, true, false},
    {"f08110", f08110, false, false, true, false},  {"a08100", a08100, false, false, true, false},
    {"s08100", s08100, true, false, true, false},   {"s08110", s08110, true, true, true, false},
};

struct V {
    int x, y, n = 0, h = 0, tx = 0, ty = 0;
};

void set_tri(const V& a, const V& b, const V& c) {
    x1 = a.x; y1 = a.y; n1 = a.n; h1 = a.h; tx1 = a.tx; ty1 = a.ty;
    x2 = b.x; y2 = b.y; n2 = b.n; h2 = b.h; tx2 = b.tx; ty2 = b.ty;
    x3 = c.x; y3 = c.y; n3 = c.n; h3 = c.h; tx3 = c.tx; ty3 = c.ty;
}

void draw(const Member& m, const V& a, const V& b, const V& c, uint8_t mark = 1) {
    trctr = mark;
    set_tri(a, b, c);
    m.fn();
}

struct Row {
    int y, xl, xr;
};

// Which pixels are drawn: the same for every member, since they share the walk.
TEST(RasterRows, SpansOfEveryMember) {
    auto rows_of = [](int y0, int y1, std::function<Row(int)> f) {
        std::vector<Row> r;
        for (int y = y0; y <= y1; y++) r.push_back(f(y));
        return r;
    };
    struct Case {
        const char* name;
        int w, h;
        V a, b, c;
        std::vector<Row> rows;
        bool complete;          // no pixel drawn outside the rows listed
    } cases[] = {
        {"flat top, lower short edge read one row late", 32, 16, {10, 5}, {20, 5}, {10, 15},
         [&] { auto r = rows_of(6, 15, [](int y) { return Row{y, 10, 26 - y}; });
               r.insert(r.begin(), {5, 10, 10}); return r; }(), true},
        {"one-row step, spans inclusive", 112, 4, {0, 0}, {100, 1}, {0, 2},
         {{0, 0, 0}, {1, 0, 100}, {2, 0, 100}}, true},
        {"apex down to a flat bottom", 32, 12, {10, 0}, {0, 10}, {20, 10},
         rows_of(0, 10, [](int y) { return Row{y, 10 - y, 10 + y}; }), true},
        {"same triangle listed bottom first", 32, 12, {0, 10}, {20, 10}, {10, 0},
         rows_of(0, 10, [](int y) { return Row{y, 10 - y, 10 + y}; }), true},
        {"three vertices on one row: one pixel", 16, 8, {5, 3}, {9, 3}, {2, 3}, {{3, 5, 5}}, true},
        {"flat bottom: last row drawn", 16, 8, {2, 1}, {2, 6}, {12, 6},
         rows_of(1, 6, [](int y) { return Row{y, 2, 2 * y}; }), true},
        // Steps truncate toward zero: 1/2046 of a column steps 32/65536, so
        // after 1023 rows a rising edge is still short of the next column
        // and a falling one has not yet left its own.
        {"rising edge, truncated step", 16, 2048, {0, 0}, {1, 2046}, {0, 2046},
         {{1023, 0, 0}, {1024, 0, 1}}, false},
        {"falling edge, truncated step", 16, 2048, {1, 0}, {0, 2046}, {1, 2046},
         {{1023, 1, 1}, {1024, 1, 1}, {1025, 0, 1}}, false},
        {"full-width span of a 2048 frame", 2048, 4, {0, 1}, {2047, 1}, {0, 2},
         {{1, 0, 0}, {2, 0, 2047}}, true},
    };
    TestMaterial mat;
    for (const Case& c : cases) {
        for (const Member& m : kMembers) {
            SCOPED_TRACE(std::string(c.name) + " / " + m.name);
            TestFrame f(c.w, c.h);
            mat.install();
            V a = c.a, b = c.b, v3 = c.c;
            for (V* v : {&a, &b, &v3}) { v->n = 128; v->h = 3; v->tx = 5000; v->ty = 9000; }
            draw(m, a, b, v3);
            std::vector<bool> expected(size_t(c.w) * c.h, false);
            for (const Row& r : c.rows) {
                for (int x = 0; x < c.w; x++) {
                    bool in = x >= r.xl && x <= r.xr;
                    expected[size_t(r.y) * c.w + x] = in;
                    ASSERT_EQ(f.at(x, r.y) != TestFrame::kUntouched, in) << "row " << r.y << " x " << x;
                }
            }
            if (c.complete)
                for (int y = 0; y < c.h; y++)
                    for (int x = 0; x < c.w; x++)
                        if (!expected[size_t(y) * c.w + x]) {
                            ASSERT_EQ(f.at(x, y), TestFrame::kUntouched) << "x " << x << " y " << y;
                        }
            EXPECT_TRUE(f.guards_intact());
        }
    }
}

// f08000 colours every pixel of a span with the dither of the triangle's
// colour at that pixel, whether the span is dithered pixel by pixel (up to
// 21 pixels) or copied from its first eight (22 and more).
TEST(RasterFlat, EveryPixelIsTheDitherOfTheTriangleColour) {
    TestMaterial mat;
    struct Case { int w, h1; } cases[] = {{0, 4}, {7, 4}, {20, 4}, {21, 4}, {22, 4}, {31, 4}, {37, 0}, {63, 2}, {200, 9}};
    for (const Case& c : cases) {
        for (int left = 0; left < 8; left++) {
            for (int row = 1; row <= 8; row++) {
                SCOPED_TRACE("w " + std::to_string(c.w) + " left " + std::to_string(left) + " row " +
                             std::to_string(row));
                TestFrame f(256, 16);
                mat.install(200, 120, 60);
                draw(kMembers[0], {left, row - 1, 77, c.h1}, {left + c.w, row - 1}, {left, row});
                // Row 0 of the highlight table returns its input: h1 0 is the plain shade.
                auto col = [&](int ch) {
                    int v = mat.lt->lti[77][ch];
                    return c.h1 ? mat.ht->hli[c.h1][v] : v;
                };
                for (int x = left; x <= left + c.w; x++)
                    ASSERT_EQ(f.at(x, row), DibDither(col(200), col(120), col(60), x, row)) << "x " << x;
                EXPECT_EQ(f.at(left + c.w + 1, row), TestFrame::kUntouched);
            }
        }
    }
}

// The dither depends on the absolute position only: a flat triangle repeats
// every 8 columns and every 8 rows, and is not constant along a row.
TEST(RasterFlat, DitherRepeatsEveryEightPixels) {
    TestMaterial mat;
    TestFrame f(64, 64);
    mat.install(128, 128, 128);
    draw(kMembers[0], {0, 0, 255}, {63, 0}, {0, 63, 0});
    bool varies = false;
    int pairs = 0;
    auto drawn = [&](int x, int y) { return f.at(x, y) != TestFrame::kUntouched; };
    for (int y = 0; y + 8 < 64; y++)
        for (int x = 0; x + 8 < 64; x++) {
            if (!drawn(x, y) || !drawn(x + 8, y + 8) || !drawn(x + 8, y)) continue;
            ASSERT_EQ(f.at(x, y), f.at(x + 8, y + 8)) << x << "," << y;
            ASSERT_EQ(f.at(x, y), f.at(x + 8, y)) << x << "," << y;
            varies |= f.at(x, y) != f.at(x + 1, y);
            pairs++;
        }
    EXPECT_GT(pairs, 1000);
    EXPECT_TRUE(varies);
}

// Reads back the value of one interpolated quantity at every pixel: the
// triangle is drawn once per bit with tables that show that bit white and
// the rest black. -1 where nothing was drawn.
enum class Quantity { Shade, Highlight };
std::vector<int> read_quantity(const Member& m, Quantity q, int w, int h, const V& a, const V& b,
                               const V& c) {
    TestMaterial mat;
    std::vector<int> value(size_t(w) * h, 0);
    int bits = q == Quantity::Shade ? 8 : 5;
    TestFrame f(w, h);
    for (int k = 0; k < bits; k++) {
        for (int n = 0; n < 256; n++)
            for (int v = 0; v < 256; v++) {
                uint8_t bit = ((n >> k) & 1) ? 255 : 0;
                mat.lt->lti[n][v] = q == Quantity::Shade ? bit : uint8_t(v);
                mat.tr->lti[n][v] = mat.tg->lti[n][v] = mat.tb->lti[n][v] = mat.lt->lti[n][v];
            }
        for (int hl = 0; hl < 32; hl++)
            for (int v = 0; v < 256; v++)
                mat.ht->hli[hl][v] = q == Quantity::Highlight ? (((hl >> k) & 1) ? 255 : 0) : v;
        f.clear();
        mat.install(255, 255, 255);
        draw(m, a, b, c);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int i = y * w + x;
                uint8_t p = f.at(x, y);
                if (p == TestFrame::kUntouched) { value[i] = -1; continue; }
                EXPECT_TRUE(p == 0 || p == 255) << m.name << " byte " << int(p);
                if (p == 255 && value[i] >= 0) value[i] |= 1 << k;
            }
    }
    return value;
}

// A 256-pixel span from shade 0 to 255 (and a 32-pixel one from highlight 0
// to 31) gives the value k at column k.
TEST(RasterSmooth, RampGivesValueKAtColumnK) {
    for (const Member& m : kMembers) {
        if (m.shade) {
            SCOPED_TRACE(std::string(m.name) + " shade");
            auto v = read_quantity(m, Quantity::Shade, 256, 2, {0, 0, 0, 0, 100, 100},
                                   {255, 0, 255, 0, 100, 100}, {0, 1, 0, 0, 100, 100});
            for (int k = 0; k < 256; k++) ASSERT_EQ(v[256 + k], k) << "column " << k;
        }
        if (m.highlight) {
            SCOPED_TRACE(std::string(m.name) + " highlight");
            auto v = read_quantity(m, Quantity::Highlight, 32, 2, {0, 0, 50, 0}, {31, 0, 50, 31},
                                   {0, 1, 50, 0});
            for (int k = 0; k < 32; k++) ASSERT_EQ(v[32 + k], k) << "column " << k;
        }
    }
}

// Where both span ends fall on one column the pixel takes the short edge's
// value, and below vertex 2 the short edge restarts one row late.
TEST(RasterSmooth, OnePixelSpansTakeTheShortEdge) {
    // Long edge shade 10 -> 100 over 8 rows; short edge 10 -> 200 -> 100.
    const int expected[9] = {10, 58, 105, 153, 200, 200, 175, 150, 125};
    for (const Member& m : kMembers) {
        if (!m.shade) continue;
        SCOPED_TRACE(m.name);
        auto v = read_quantity(m, Quantity::Shade, 16, 9, {0, 0, 10}, {0, 4, 200}, {0, 8, 100});
        for (int y = 0; y < 9; y++) EXPECT_EQ(v[y * 16], expected[y]) << "row " << y;
    }
}

// Same frames from two members that must agree.
TEST(RasterSmooth, MembersAgreeWhereHighlightIsZero) {
    struct Pair { rasterizer_fn a, b; const char* name; } pairs[] = {
        {s08000, s08010, "s08000 = s08010"}, {f08100, f08110, "f08100 = f08110"}};
    TestMaterial mat;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        V a{3, 2, 20, 0, -500, 100}, b{60, 30, 250, 0, 17000, 9000}, c{10, 60, 130, 0, 8000, 16000};
        TestFrame f(64, 64);
        mat.install();
        set_tri(a, b, c);
        p.a();
        std::vector<uint8_t> first = f.pixels();
        f.clear();
        set_tri(a, b, c);
        p.b();
        EXPECT_EQ(f.pixels(), first);
    }
}

// Transparent members blend the palette colour of the byte behind, once per
// entry mark and frame.
TEST(RasterTransparent, BlendsEachPixelOncePerMark) {
    TestMaterial mat;
    framebuf_halftone();
    for (const Member& m : kMembers) {
        if (!m.transparent) continue;
        SCOPED_TRACE(m.name);
        TestFrame f(40, 40);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) f.at(x, y) = uint8_t(x * 7 + y * 13);
        mat.install();
        const V a{2, 3, 90, 6}, b{37, 9, 90, 6}, c{12, 36, 90, 6};
        auto blended = [&](uint8_t behind, int x, int y) {
            const pal_entry_s& e = peEntry[behind];
            const int32_t* hl = mat.ht->hli[6];
            return DibDither(hl[mat.tr->lti[90][e.peRed]], hl[mat.tg->lti[90][e.peGreen]],
                             hl[mat.tb->lti[90][e.peBlue]], x, y);
        };
        std::vector<uint8_t> before = f.pixels();
        draw(m, a, b, c, 3);
        std::vector<uint8_t> once = f.pixels();
        int drawn = 0;
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++) {
                size_t i = size_t(y) * 40 + x;
                if (f.mark(x, y) == 3) {
                    drawn++;
                    ASSERT_EQ(once[i], blended(before[i], x, y)) << x << "," << y;
                } else {
                    ASSERT_EQ(f.mark(x, y), 0);
                    ASSERT_EQ(once[i], before[i]);
                }
            }
        EXPECT_GT(drawn, 400);
        draw(m, a, b, c, 3);
        EXPECT_EQ(f.pixels(), once) << "same mark blends again";
        draw(m, a, b, c, 4);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40; x++)
                if (f.mark(x, y) == 4) {
                    ASSERT_EQ(f.at(x, y), blended(once[size_t(y) * 40 + x], x, y));
                }
    }
}

// Mark 0 is the cleared state: it blends only pixels another entry marked.
TEST(RasterTransparent, MarkZeroBlendsOnlyMarkedPixels) {
    TestMaterial mat;
    TestFrame f(32, 32, 100);
    mat.install();
    const Member& m = kMembers[3];
    draw(m, {0, 0, 90, 6}, {31, 0, 90, 6}, {0, 31, 90, 6}, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) ASSERT_EQ(f.at(x, y), 100) << "mark 0 on a cleared frame";
    draw(m, {0, 0, 90, 6}, {15, 0, 90, 6}, {0, 15, 90, 6}, 5);   // marks a corner
    std::vector<uint8_t> before = f.pixels(), marks = f.marks();
    draw(m, {0, 0, 200, 0}, {31, 0, 200, 0}, {0, 31, 200, 0}, 0);
    int blended = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            size_t i = size_t(y) * 32 + x;
            if (marks[i] == 0) {
                ASSERT_EQ(f.at(x, y), before[i]) << x << "," << y;
            } else {
                const pal_entry_s& e = peEntry[before[i]];
                const int32_t* hl = mat.ht->hli[0];
                ASSERT_EQ(f.at(x, y), DibDither(hl[mat.tr->lti[200][e.peRed]], hl[mat.tg->lti[200][e.peGreen]],
                                                hl[mat.tb->lti[200][e.peBlue]], x, y));
                ASSERT_EQ(f.mark(x, y), 0);
                blended++;
            }
        }
    EXPECT_GT(blended, 100);
}

// The colour each texture member gives a pixel whose coordinates are (u, v),
// or the out-of-map colour when they leave 0..16383.
unsigned texture_byte(const Member& m, const TestMaterial& mat, int64_t u, int64_t v, int n,
                      int h, int shift, int x, int y) {
    const uint8_t* lt = mat.lt->lti[n];
    const int32_t* hl = mat.ht->hli[h];
    bool in = u >= 0 && u <= 16383 && v >= 0 && v <= 16383;
    const uint8_t* t = in ? mat.texel(int(u), int(v)) : nullptr;
    std::string name = m.name;
    unsigned c[3];
    for (int k = 0; k < 3; k++) {
        unsigned mc = k == 0 ? pred : k == 1 ? pgreen : pblue;
        unsigned tc = t ? t[2 - k] : 0;
        if (name == "s08100") c[k] = t ? lt[tc] : lt[mc];
        else if (name == "s08110") c[k] = t ? hl[lt[tc]] : hl[lt[mc]];
        else if (!t) c[k] = hl[lt[mc]];
        else if (name == "f08100") c[k] = lt[tc];
        else if (name == "f08110") c[k] = hl[lt[tc]];
        else c[k] = tc >> shift;                                  // a08100
    }
    return DibDither(c[0], c[1], c[2], x, y);
}

// Spans whose coordinates step out of the map show the material colour from
// the first pixel that reads outside 0..16383; coordinates far outside are
// stepped without overflow.
TEST(RasterTexture, CoordinatesOutsideTheMapGiveTheMaterialColour) {
    struct Case {
        const char* name;
        int64_t u0, du, v0, dv;     // coordinate at column k: u0 + k * du
        int attf;
    } cases[] = {
        {"u rises past 16383", 16370, 1, 4000, 0, 0},
        {"a08100 attf 0", 100, 500, 8000, 200, 0},
        {"a08100 attf 2", 100, 500, 8000, 200, 2},
        {"a08100 attf 34 shifts by 2", 100, 500, 8000, 200, 34},
        {"u rises from below 0", -10, 1, 4000, 0, 0},
        {"v falls below 0", 12000, 0, 15, -1, 0},
        {"v rises past 16383", 12000, 0, 16370, 1, 0},
        {"u from far below to far above", 16383 - 15 * 3000, 3000, 9000, 0, 0},
        {"v far above the map", 500, 0, 100000, 50, 0},
    };
    TestMaterial mat;
    for (const Case& c : cases) {
        for (const Member& m : kMembers) {
            if (!m.texture) continue;
            SCOPED_TRACE(std::string(c.name) + " / " + m.name);
            TestFrame f(32, 2);
            mat.install(220, 180, 20);
            attf = c.attf;
            int shade = 160, hl = 5;
            // Row 1 spans columns 0..31 with exact unit steps per column.
            V a{0, 0, shade, hl, int(c.u0), int(c.v0)};
            V b{31, 0, shade, hl, int(c.u0 + 31 * c.du), int(c.v0 + 31 * c.dv)};
            V v3{0, 1, shade, hl, int(c.u0), int(c.v0)};
            draw(m, a, b, v3);
            for (int k = 0; k < 32; k++)
                ASSERT_EQ(f.at(k, 1), texture_byte(m, mat, c.u0 + k * c.du, c.v0 + k * c.dv, shade,
                                                   hl, c.attf & 31, k, 1))
                    << "column " << k;
        }
    }
}

}  // namespace
}  // namespace kmx

namespace kmx {
namespace {

// Debug builds stop a member that is handed a span outside the frame and
// name it with the values.
TEST(RasterDebugCheck, SpanOutsideTheFrameIsNamed) {
#ifdef NDEBUG
    GTEST_SKIP() << "range check only in debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test::TestFrame f(16, 8);
            test::TestMaterial mat;
            mat.install();
            x1 = 2; y1 = 1; x2 = 16; y2 = 1; x3 = 2; y3 = 5;
            s08110();
        },
        "s08110: span row 2 columns 2\\.\\.16 outside frame 16x8");
#endif
}

}  // namespace
}  // namespace kmx

#include "render/raster/scan.h"

namespace kmx {
namespace {

// The members' dither with precomputed levels writes the bytes of DibDither.
TEST(RasterDither, LevelTableGivesTheDitherBytes) {
    const unsigned others[] = {0, 50, 51, 128, 203, 255};
    for (int y = 0; y < 8; y++) {
        scan::DitherRow row(y);
        for (int x = 0; x < 8; x++)
            for (unsigned c = 0; c < 256; c++)
                for (unsigned o : others) {
                    ASSERT_EQ(row(x, c, o, 255 - o), DibDither(c, o, 255 - o, x, y));
                    ASSERT_EQ(row(x, o, c, o), DibDither(o, c, o, x, y));
                    ASSERT_EQ(row(x + 8, 255 - o, o, c), DibDither(255 - o, o, c, x + 8, y));
                }
    }
}

}  // namespace
}  // namespace kmx
