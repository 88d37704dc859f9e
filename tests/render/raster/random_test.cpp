// The fast paths of the rasterizers against their plain form on random
// triangles: s08000 and f08000 with the material's byte table, s08011 and
// f08011 with its folded colours, against the same members working every
// pixel out from the tables, and band-parallel
// drawing (raster_record, with and without stretches prepared on several
// threads: raster_split) against one thread, every member included, and
// each member's direct entry against the member called through the input
// globals. Any difference is a changed byte of the renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "render/raster/scan.h"
#include "support/raster_frame.h"

namespace kmx {
namespace {

using test::TestFrame;
using test::TestMaterial;

struct Tri {
    int x[3], y[3], n[3], h[3], tx[3], ty[3];
};

void set(const Tri& t) {
    x1 = t.x[0], y1 = t.y[0], x2 = t.x[1], y2 = t.y[1], x3 = t.x[2], y3 = t.y[2];
    n1 = t.n[0], n2 = t.n[1], n3 = t.n[2], h1 = t.h[0], h2 = t.h[1], h3 = t.h[2];
    tx1 = t.tx[0], ty1 = t.ty[0], tx2 = t.tx[1], ty2 = t.ty[1], tx3 = t.tx[2], ty3 = t.ty[2];
}

// Mostly small triangles, as a tessellated model gives, some large ones,
// flat ones and one-pixel ones; shades and highlights often equal at the
// corners (the cases the members special-case).
Tri randomtri(std::mt19937& rng, int w, int h) {
    auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tri t;
    const int size = u(0, 9) == 0 ? std::max(w, h) : u(0, 3) == 0 ? 2 : 24;
    const int cx = u(0, w - 1), cy = u(0, h - 1);
    const int n0 = u(0, 255), h0 = u(0, 3) == 0 ? 0 : u(0, 31);
    for (int k = 0; k < 3; k++) {
        t.x[k] = std::clamp(cx + u(-size, size), 0, w - 1);
        t.y[k] = std::clamp(cy + u(-size, size), 0, h - 1);
        t.n[k] = u(0, 2) == 0 ? n0 : std::clamp(n0 + u(-20, 20), 0, 255);
        t.h[k] = u(0, 2) == 0 ? h0 : u(0, 31);
        t.tx[k] = u(-2000, 18000);
        t.ty[k] = u(-2000, 18000);
    }
    return t;
}

#ifdef NDEBUG
constexpr int kTriangles = 1000000;
#else
constexpr int kTriangles = 60000;
#endif

TEST(RasterRandom, ByteTablesGiveThePerPixelBytes) {
    TestMaterial m;
    TestFrame a(320, 240), b(320, 240);
    std::mt19937 rng(19);
    smooth_table* tab = new smooth_table;
    const rasterizer_fn members[] = {s08000, f08000};
    int drawn = 0;
    for (int i = 0; i < kTriangles; i++) {
        if (i % 50000 == 0) {
            // Another colour now and then; the table made for it.
            std::uniform_int_distribution<int> c(0, 255);
            m.install(uint8_t(c(rng)), uint8_t(c(rng)), uint8_t(c(rng)));
            smooth_fill(tab, ptl, pred, pgreen, pblue, 0);
        }
        const Tri t = randomtri(rng, 320, 240);
        const rasterizer_fn f = members[i & 1];
        for (TestFrame* fr : {&a, &b}) {
            for (int y = 0; y < 240; y++) yaddar[y] = &fr->at(0, y);
            pts = fr == &a ? nullptr : tab;
            set(t);
            f();
        }
        drawn++;
        if (i % 10000 == 9999 || i == kTriangles - 1) {
            ASSERT_EQ(a.pixels(), b.pixels()) << "after triangle " << i;
        }
    }
    pts = nullptr;
    delete tab;
    EXPECT_EQ(drawn, kTriangles);
}

// s08011 and f08011 with the material's folded colours (transparent_table)
// against the same members reading the blend, highlight and palette tables
// for every pixel: the test material with the halftone palette, and random
// tables under a random palette (highlight row 0 not the identity, every
// byte behind a colour of its own); overlapping triangles of one entry
// leave marked pixels alone. Then a highlight table with a value outside a
// channel's range, which the fold cannot hold: the table says it is not
// usable.
TEST(RasterRandom, TransparentTablesGiveThePerPixelBytes) {
    struct Case {
        const char* name;
        bool random;
    };
    const Case cases[] = {{"test material, halftone palette", false}, {"random tables and palette", true}};
    pal_entry_s saved[256];
    std::memcpy(saved, peEntry, sizeof saved);
    auto table = std::make_unique<transparent_table>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMaterial m;
        std::mt19937 rng(31);
        framebuf_halftone();
        if (c.random) {
            for (auto* t : {m.tr.get(), m.tg.get(), m.tb.get()})
                for (auto& row : t->lti)
                    for (uint8_t& v : row) v = uint8_t(rng());
            for (auto& row : m.ht->hli)
                for (int32_t& v : row) v = int32_t(rng() % 256);
            for (pal_entry_s& e : peEntry) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        }
        m.install();
        transparent_fill(table.get(), ptr, ptg, ptb, pth, 0);
        ASSERT_TRUE(table->usable);
        ASSERT_TRUE(transparent_current(*table, ptr, ptg, ptb, pth, 0));
        TestFrame a(320, 240, 0), b(320, 240, 0);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) a.at(x, y) = b.at(x, y) = uint8_t(rng());
        const rasterizer_fn members[] = {s08011, f08011};
        for (int i = 0; i < kTriangles / 2; i++) {
            trctr = uint8_t(1 + i / 500 % 250);
            const Tri t = randomtri(rng, 320, 240);
            for (TestFrame* fr : {&a, &b}) {
                fr->select();
                ptt = fr == &a ? nullptr : table.get();
                set(t);
                members[i & 1]();
            }
            if (i % 10000 == 9999 || i == kTriangles / 2 - 1) {
                ASSERT_EQ(a.pixels(), b.pixels()) << "after triangle " << i;
                ASSERT_EQ(a.marks(), b.marks()) << "after triangle " << i;
            }
        }
        ptt = nullptr;
        EXPECT_TRUE(b.guards_intact());
    }
    std::memcpy(peEntry, saved, sizeof saved);
    TestMaterial m;
    m.ht->hli[17][200] = 256;
    transparent_fill(table.get(), m.tr.get(), m.tg.get(), m.tb.get(), m.ht.get(), 0);
    EXPECT_FALSE(table->usable);
}

// f08000's short spans are written with overlapping stores of the row's
// turned pattern: every length across the short and long forms, every
// column phase, every row phase, spans ending at the row's last column; the
// per-pixel form gives the bytes, and a byte written outside the span
// shows as a changed untouched byte. The triangle (xl, y) (xr, y) (xl, y+1)
// draws column xl on row y and xl..xr on row y + 1.
TEST(RasterRandom, FlatSpansOfEveryLengthAndPhase) {
    TestMaterial m;
    TestFrame a(64, 12), b(64, 12);
    smooth_table* tab = new smooth_table;
    std::mt19937 rng(23);
    int cases = 0;
    for (int len = 1; len <= 40; len++)
        for (int start = 0; start < 16; start++)
            for (int y = 0; y < 8; y++) {
                // Phases 0..7 from column 8 on, or the span ending at the last column.
                const int xl = start < 8 ? 8 + start : 64 - len - (start - 8);
                const int xr = xl + len - 1;
                if (xl < 0 || xr > 63) continue;
                if (y == 0) {
                    std::uniform_int_distribution<int> c(0, 255);
                    m.install(uint8_t(c(rng)), uint8_t(c(rng)), uint8_t(c(rng)));
                    smooth_fill(tab, ptl, pred, pgreen, pblue, 0);
                }
                const int n = std::uniform_int_distribution<int>(0, 255)(rng);
                for (TestFrame* fr : {&a, &b}) {
                    fr->clear();
                    for (int r = 0; r < 12; r++) yaddar[r] = &fr->at(0, r);
                    pts = fr == &a ? nullptr : tab;
                    const Tri t = {{xl, xr, xl}, {y, y, y + 1}, {n, n, n}, {0, 0, 0}, {}, {}};
                    set(t);
                    f08000();
                }
                ASSERT_EQ(a.pixels(), b.pixels()) << "length " << len << " from column " << xl << " row " << y;
                ASSERT_NE(b.at(xr, y + 1), TestFrame::kUntouched);
                ASSERT_TRUE(b.guards_intact());
                cases++;
            }
    pts = nullptr;
    delete tab;
    EXPECT_EQ(cases, 40 * 16 * 8);
}

TEST(RasterRandom, BandsGiveTheOneThreadBytes) {
    TestMaterial m;
    m.install();
    const rasterizer_fn members[] = {f08000, s08000, s08010, s08011, f08011,
                                     f08100, f08110, a08100, s08100, s08110};
    for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        std::mt19937 rng(threads);
        std::vector<Tri> tris;
        for (int i = 0; i < kTriangles / 10; i++) tris.push_back(randomtri(rng, 320, 240));
        auto drawone = [&](size_t i) {
            trctr = uint8_t(1 + i / 1000);   // transparent entries change now and then
            attf = int(i % 7);
            set(tris[i]);
            members[i % 10]();
        };
        // Runs of 1 to 2048 triangles, every other one cut into stretches
        // of at least 1, 2, 3, ... triangles prepared on several threads
        // (runs of one triangle included, and more stretches than threads).
        struct Run {
            size_t begin;
            decltype(drawone)* one;
        };
        std::vector<std::pair<size_t, size_t>> runs;
        for (size_t b = 0; b < tris.size();) {
            const size_t len = std::min(tris.size() - b, size_t(1) << std::uniform_int_distribution<int>(0, 11)(rng));
            runs.push_back({b, b + len});
            b += len;
        }
        // Each frame with its own transparency marks, drawn in turn.
        auto draw = [&](int n, bool split) {
            TestFrame fr(320, 240, 0);
            if (n > 1) raster_record(n);
            for (size_t r = 0; r < runs.size(); r++) {
                Run run{runs[r].first, &drawone};
                if (split && r % 2 == 0)
                    raster_split(int(runs[r].second - runs[r].first), int(1 + r % 5),
                                 [](void* ctx, int b, int e) {
                                     const Run& q = *static_cast<const Run*>(ctx);
                                     for (int i = b; i < e; i++) (*q.one)(q.begin + size_t(i));
                                 },
                                 &run);
                else
                    for (size_t i = runs[r].first; i < runs[r].second; i++) drawone(i);
            }
            if (n > 1) raster_record(1);
            return std::make_pair(fr.pixels(), fr.marks());
        };
        auto one = draw(1, false), bands = draw(threads, false), split = draw(threads, true);
        ASSERT_EQ(one.first, bands.first);
        ASSERT_EQ(one.second, bands.second);
        ASSERT_EQ(one.first, split.first);
        ASSERT_EQ(one.second, split.second);
    }
}

// Frames drawn one after another share their bands out by where the frame
// before drew: a model in a few rows of the frame, then elsewhere, then in
// every third band (which dealing the bands round would give one of three
// helpers alone), then everywhere, and a frame of other rows. Tall triangles cross every band
// (each helper's run of bands, filed once per helper), small ones only the
// busy rows; each frame against the one-thread bytes, with more helpers
// than busy bands among the counts.
TEST(RasterRandom, BandsFollowWhereTheFrameBeforeDrew) {
    TestMaterial m;
    m.install();
    const rasterizer_fn members[] = {f08000, s08000, s08010, s08011, f08011,
                                     f08100, f08110, a08100, s08100, s08110};
    struct Scene {
        int h, lo, hi;                  // frame rows; rows the small triangles keep to
        bool thirds = false;            // only in bands 0, 3, 6, ... of lo..hi
    };
    const Scene scenes[] = {{240, 96, 135},       {240, 100, 140}, {240, 200, 239},
                            {240, 0, 239, true}, {240, 0, 239},   {120, 40, 60}};
    for (int threads : {3, 8, 15}) {
        SCOPED_TRACE(threads);
        std::mt19937 rng(100 + threads);
        for (const Scene& sc : scenes) {
            SCOPED_TRACE(sc.lo);
            std::vector<Tri> tris;
            for (int i = 0; i < 20000; i++) {
                Tri t = randomtri(rng, 320, sc.h);
                if (i % 50 == 0) {
                    t.y[0] = 0, t.y[1] = sc.h / 2, t.y[2] = sc.h - 1;      // across every band
                } else {
                    for (int& y : t.y) y = sc.lo + y % (sc.hi - sc.lo + 1);
                    if (sc.thirds)
                        for (int& y : t.y) y = y / (3 * kBandRows) * 3 * kBandRows + y % kBandRows;
                }
                tris.push_back(t);
            }
            auto draw = [&](int n) {
                TestFrame fr(320, sc.h, 0);
                if (n > 1) raster_record(n);
                for (size_t i = 0; i < tris.size(); i++) {
                    trctr = uint8_t(1 + i / 1000);
                    set(tris[i]);
                    members[i % 10]();
                }
                if (n > 1) raster_record(1);
                return std::make_pair(fr.pixels(), fr.marks());
            };
            const auto one = draw(1);
            for (int frame = 0; frame < 2; frame++) {
                const auto got = draw(threads);
                ASSERT_EQ(one.first, got.first) << "frame " << frame;
                ASSERT_EQ(one.second, got.second) << "frame " << frame;
            }
        }
    }
}

// The direct entries draw what the members draw from the globals: the same
// random triangles through both, every member, with and without the byte
// table of s08000 and f08000, on one thread and while recording (helpers
// drawing the bands), give the same pixels and transparency marks; on one
// thread a direct entry leaves the input globals as they were.
TEST(RasterRandom, DirectEntriesGiveTheMembersBytes) {
    TestMaterial m;
    m.install(190, 140, 90);
    smooth_table* tab = new smooth_table;
    smooth_fill(tab, ptl, pred, pgreen, pblue, 0);
    auto trans = std::make_unique<transparent_table>();
    transparent_fill(trans.get(), ptr, ptg, ptb, pth, 0);
    const rasterizer_fn plain[] = {f08000, s08000, s08010, s08011, f08011,
                                   f08100, f08110, a08100, s08100, s08110};
    const rasterizer_at_fn direct[] = {f08000_at, s08000_at, s08010_at, s08011_at, f08011_at,
                                       f08100_at, f08110_at, a08100_at, s08100_at, s08110_at};
    std::mt19937 rng(2019);
    std::vector<Tri> tris;
    for (int i = 0; i < kTriangles; i++) tris.push_back(randomtri(rng, 320, 240));
    int untouched = 0;
    auto draw = [&](bool at, int threads) {
        TestFrame fr(320, 240, 0);
        if (threads > 1) raster_record(threads);
        for (size_t i = 0; i < tris.size(); i++) {
            const Tri& t = tris[i];
            trctr = uint8_t(1 + i / 1000);   // transparent entries change now and then
            attf = int(i % 7);
            pts = (i / 10) % 2 ? tab : nullptr;
            ptt = (i / 10) % 3 ? trans.get() : nullptr;
            if (!at) {
                set(t);
                plain[i % 10]();
                continue;
            }
            const bool check = threads == 1 && i % 97 == 0;
            if (check) {
                x1 = y1 = x2 = y2 = x3 = y3 = n1 = n2 = n3 = h1 = h2 = h3 = -5;
                tx1 = ty1 = tx2 = ty2 = tx3 = ty3 = -5;
            }
            direct[i % 10](t.x, t.y, t.n, t.h, t.tx, t.ty);
            if (check) {
                const int g[] = {x1, y1, x2, y2, x3, y3, n1, n2, n3, h1, h2, h3,
                                 tx1, ty1, tx2, ty2, tx3, ty3};
                for (int v : g) untouched += v == -5;
            }
        }
        if (threads > 1) raster_record(1);
        pts = nullptr;
        ptt = nullptr;
        return std::make_pair(fr.pixels(), fr.marks());
    };
    const auto want = draw(false, 1);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const auto got = draw(true, threads);
        ASSERT_EQ(want.first, got.first);
        ASSERT_EQ(want.second, got.second);
    }
    EXPECT_EQ(untouched, 18 * int((tris.size() + 96) / 97));
    delete tab;
}


// ---------------------------------------------------------------------------
// Every member against its colour rule worked out the plain way: the same
// walk (scan::walk, which hands each row's span ends over), then every pixel
// of the span from its own accumulators read and stepped one pixel at a
// time, stepped by a true division, and coloured by DibDither from the
// member's tables as the raster header's table states the rule. Random
// triangles, most of them a few pixels across (spans of one and two
// columns, every column phase), some across the frame; texture
// coordinates inside the map, across its edges and far outside it (the
// checked and the unchecked texel reads); ambient shifts 0 to 40 (the
// unlit member uses them modulo 32); transparent entries changing now and
// then, so that triangles of one entry overlap.

// (ve - vs) * 65536 / d truncated toward zero; undivided for d <= 0.
int64_t plainstep(int64_t vs, int64_t ve, int d) {
    const int64_t diff = (ve - vs) * 65536;
    return d <= 0 ? diff : diff / d;
}

// The rule of one member, as the raster header's table has it.
struct Rule {
    const char* name;
    rasterizer_fn fn;
    bool n, h, t;                       // interpolated along the span
    bool transparent;
    // colour of pixel (x, y): the byte, or -1 to leave it
    int (*colour)(const Rule&, int x, int y, int n, int h, int64_t tx, int64_t ty);
    // vertex 1 of the call, before the sort (flat colours, out-of-map colour)
    int n1 = 0, h1 = 0;
    int shade = 0;                      // f08011: vertex 1's shade after the sort
};

// Texel of (tx, ty), null where the coordinates leave the map.
const uint8_t* plaintexel(int64_t tx, int64_t ty) {
    if (tx < 0 || tx > 16383 || ty < 0 || ty > 16383) return nullptr;
    return pta->ap[ty] + pti->api[tx];
}
int flatc(const Rule& r, int c) { return pth->hli[r.h1][ptl->lti[r.n1][c]]; }
int blend(int x, int y, int n, int h) {
    if (transa[y * picw + x] == trctr) return -1;
    const pal_entry_s& e = peEntry[yaddar[y][x]];
    const int32_t* hl = pth->hli[h];
    return DibDither(unsigned(hl[ptr->lti[n][e.peRed]]), unsigned(hl[ptg->lti[n][e.peGreen]]),
                     unsigned(hl[ptb->lti[n][e.peBlue]]), x, y);
}

const Rule kRules[] = {
    {"f08000", f08000, false, false, false, false,
     [](const Rule& r, int x, int y, int, int, int64_t, int64_t) {
         return int(DibDither(unsigned(flatc(r, pred)), unsigned(flatc(r, pgreen)), unsigned(flatc(r, pblue)), x, y));
     }},
    {"s08000", s08000, true, false, false, false,
     [](const Rule&, int x, int y, int n, int, int64_t, int64_t) {
         const uint8_t* l = ptl->lti[n];
         return int(DibDither(l[pred], l[pgreen], l[pblue], x, y));
     }},
    {"s08010", s08010, true, true, false, false,
     [](const Rule&, int x, int y, int n, int h, int64_t, int64_t) {
         const uint8_t* l = ptl->lti[n];
         const int32_t* hl = pth->hli[h];
         return int(DibDither(unsigned(hl[l[pred]]), unsigned(hl[l[pgreen]]), unsigned(hl[l[pblue]]), x, y));
     }},
    {"s08011", s08011, true, true, false, true,
     [](const Rule&, int x, int y, int n, int h, int64_t, int64_t) { return blend(x, y, n, h); }},
    {"f08011", f08011, false, true, false, true,
     [](const Rule& r, int x, int y, int, int h, int64_t, int64_t) { return blend(x, y, r.shade, h); }},
    {"f08100", f08100, false, false, true, false,
     [](const Rule& r, int x, int y, int, int, int64_t tx, int64_t ty) {
         const uint8_t* l = ptl->lti[r.n1];
         const uint8_t* t = plaintexel(tx, ty);
         if (!t) return int(DibDither(unsigned(flatc(r, pred)), unsigned(flatc(r, pgreen)), unsigned(flatc(r, pblue)), x, y));
         return int(DibDither(l[t[2]], l[t[1]], l[t[0]], x, y));
     }},
    {"f08110", f08110, false, false, true, false,
     [](const Rule& r, int x, int y, int, int, int64_t tx, int64_t ty) {
         const uint8_t* l = ptl->lti[r.n1];
         const int32_t* hl = pth->hli[r.h1];
         const uint8_t* t = plaintexel(tx, ty);
         if (!t) return int(DibDither(unsigned(flatc(r, pred)), unsigned(flatc(r, pgreen)), unsigned(flatc(r, pblue)), x, y));
         return int(DibDither(unsigned(hl[l[t[2]]]), unsigned(hl[l[t[1]]]), unsigned(hl[l[t[0]]]), x, y));
     }},
    {"a08100", a08100, false, false, true, false,
     [](const Rule& r, int x, int y, int, int, int64_t tx, int64_t ty) {
         const unsigned s = unsigned(attf) & 31;
         const uint8_t* t = plaintexel(tx, ty);
         if (!t) return int(DibDither(unsigned(flatc(r, pred)), unsigned(flatc(r, pgreen)), unsigned(flatc(r, pblue)), x, y));
         return int(DibDither(unsigned(t[2]) >> s, unsigned(t[1]) >> s, unsigned(t[0]) >> s, x, y));
     }},
    {"s08100", s08100, true, false, true, false,
     [](const Rule&, int x, int y, int n, int, int64_t tx, int64_t ty) {
         const uint8_t* l = ptl->lti[n];
         const uint8_t* t = plaintexel(tx, ty);
         if (!t) return int(DibDither(l[pred], l[pgreen], l[pblue], x, y));
         return int(DibDither(l[t[2]], l[t[1]], l[t[0]], x, y));
     }},
    {"s08110", s08110, true, true, true, false,
     [](const Rule&, int x, int y, int n, int h, int64_t tx, int64_t ty) {
         const uint8_t* l = ptl->lti[n];
         const int32_t* hl = pth->hli[h];
         const uint8_t* t = plaintexel(tx, ty);
         if (!t) return int(DibDither(unsigned(hl[l[pred]]), unsigned(hl[l[pgreen]]), unsigned(hl[l[pblue]]), x, y));
         return int(DibDither(unsigned(hl[l[t[2]]]), unsigned(hl[l[t[1]]]), unsigned(hl[l[t[0]]]), x, y));
     }},
};

// The walk's spans coloured pixel by pixel by the rule. The walk moves and
// interpolates all quantities; the rule reads those of its member.
struct Plain : scan::Base<Plain> {
    static constexpr const char* name = "plain";
    static constexpr bool lerpN = true, lerpH = true, lerpT = true;
    static constexpr bool moveN = true, moveH = true, moveT = true;
    const Rule* rule;
    void span(int y, const scan::Reading& L, const scan::Reading& R) {
        const int w = R.x - L.x;
        int32_t n = L.n * 65536 + 32768, h = L.h * 65536 + 32768;
        int64_t tx = L.tx * 65536 + 32768, ty = L.ty * 65536 + 32768;
        const int32_t ninc = int32_t(plainstep(L.n, R.n, w)), hinc = int32_t(plainstep(L.h, R.h, w));
        const int64_t txinc = plainstep(L.tx, R.tx, w), tyinc = plainstep(L.ty, R.ty, w);
        for (int x = L.x; x <= R.x; x++) {
            const int c = rule->colour(*rule, x, y, rule->n ? n >> 16 : 0, rule->h ? h >> 16 : 0,
                                       rule->t ? tx >> 16 : 0, rule->t ? ty >> 16 : 0);
            if (c >= 0) {
                yaddar[y][x] = uint8_t(c);
                if (rule->transparent) transa[y * picw + x] = trctr;
            }
            n += ninc, h += hinc, tx += txinc, ty += tyinc;
        }
    }
};

void plaindraw(Rule& r, const Tri& t) {
    scan::Vtx v[3];
    for (int i = 0; i < 3; i++) v[i] = {t.x[i], t.y[i], t.n[i], t.h[i], t.tx[i], t.ty[i]};
    r.n1 = v[0].n, r.h1 = v[0].h;
    scan::sort_vtx<Plain>(v);
    r.shade = v[0].n;
    Plain p;
    p.rule = &r;
    scan::walk(p, v);
}

// Spans of every length from one column, at every column phase: small
// triangles dominate; a few cross the frame. Coordinates far outside the map
// now and then, as a planar map several widths wide gives them.
Tri spantri(std::mt19937& rng, int w, int h) {
    auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int k = u(0, 199);
    const int size = k < 80 ? u(0, 2) : k < 190 ? u(3, 12) : k < 199 ? 40 : std::max(w, h);
    Tri t;
    const int cx = u(0, w - 1), cy = u(0, h - 1);
    const int n0 = u(0, 255), h0 = u(0, 3) == 0 ? 0 : u(0, 31);
    const int reach = u(0, 7) == 0 ? 1 << 30 : u(0, 1) ? 2000 : 0;
    for (int i = 0; i < 3; i++) {
        t.x[i] = std::clamp(cx + u(-size, size), 0, w - 1);
        t.y[i] = std::clamp(cy + u(-size, size), 0, h - 1);
        t.n[i] = u(0, 2) == 0 ? n0 : std::clamp(n0 + u(-40, 40), 0, 255);
        t.h[i] = u(0, 2) == 0 ? h0 : u(0, 31);
        t.tx[i] = u(-reach, 16383 + reach);
        t.ty[i] = u(-reach, 16383 + reach);
    }
    return t;
}

#ifdef NDEBUG
constexpr int kRuleTriangles = 2000000;
#else
constexpr int kRuleTriangles = 40000;
#endif

// Each member on each way of drawing its long spans (widespan.h) that this
// processor has: the portable loop, and the vector path for the members
// that have one (the flat texture members and s08100).
struct RuleCase {
    int rule;
    scan::SpanPath path;
};
std::vector<RuleCase> rulecases() {
    std::vector<RuleCase> c;
    for (int i = 0; i < int(std::size(kRules)); i++) {
        c.push_back({i, scan::SpanPath::Portable});
        const std::string name = kRules[i].name;
        if (name == "f08100" || name == "f08110" || name == "a08100" || name == "s08100") c.push_back({i, scan::SpanPath::Avx512});
    }
    return c;
}
std::string rulecasename(const testing::TestParamInfo<RuleCase>& i) {
    return std::string(kRules[i.param.rule].name) +
           (i.param.path == scan::SpanPath::Portable ? "" : "_Avx512");
}

// Puts the span path back when the test ends, whichever way.
struct PathScope {
    scan::SpanPath was = scan::span_path();
    explicit PathScope(scan::SpanPath p) { scan::use_span_path(p); }
    ~PathScope() { scan::use_span_path(was); }
};

class RasterRule : public testing::TestWithParam<RuleCase> {};

TEST_P(RasterRule, MemberGivesItsRulesBytes) {
    if (!scan::span_path_available(GetParam().path)) GTEST_SKIP() << "this processor lacks the path";
    const PathScope path(GetParam().path);
    ASSERT_EQ(scan::span_path(), GetParam().path);
    Rule r = kRules[GetParam().rule];
    TestMaterial m;
    TestFrame a(96, 64, 0), b(96, 64, 0);
    std::mt19937 rng(1900 + GetParam().rule);
    framebuf_halftone();                // the colours behind, for the transparent members
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 96; x++) a.at(x, y) = b.at(x, y) = uint8_t(rng());
    smooth_table* tab = new smooth_table;
    auto trans = std::make_unique<transparent_table>();
    int outside = 0, inside = 0, thin = 0;
    for (int i = 0; i < kRuleTriangles; i++) {
        if (i % 20000 == 0) {
            // Another colour and ambient shift now and then; s08000's byte table made for it.
            std::uniform_int_distribution<int> c(0, 255);
            m.install(uint8_t(c(rng)), uint8_t(c(rng)), uint8_t(c(rng)));
            smooth_fill(tab, ptl, pred, pgreen, pblue, 0);
            // The blend and highlight tables stay: their colours made once.
            if (i == 0) transparent_fill(trans.get(), ptr, ptg, ptb, pth, 0);
            attf = std::uniform_int_distribution<int>(0, 40)(rng);
        }
        if (i % 1000 == 0) trctr = uint8_t(1 + i / 1000 % 250);     // the next transparent entry
        const Tri t = spantri(rng, 96, 64);
        for (int k = 0; k < 3; k++) {
            const bool in = t.tx[k] >= 0 && t.tx[k] <= 16383 && t.ty[k] >= 0 && t.ty[k] <= 16383;
            (in ? inside : outside)++;
        }
        thin += std::max({t.x[0], t.x[1], t.x[2]}) - std::min({t.x[0], t.x[1], t.x[2]}) <= 1;
        pts = i % 3 ? tab : nullptr;
        ptt = i % 3 ? trans.get() : nullptr;
        for (TestFrame* fr : {&a, &b}) {
            fr->select();
            if (fr == &a) {
                set(t);
                r.fn();
            } else {
                plaindraw(r, t);
            }
        }
        if (i % 5000 == 4999 || i == kRuleTriangles - 1) {
            ASSERT_EQ(a.pixels(), b.pixels()) << r.name << " after triangle " << i;
            ASSERT_EQ(a.marks(), b.marks()) << r.name << " after triangle " << i;
        }
    }
    pts = nullptr;
    ptt = nullptr;
    delete tab;
    EXPECT_TRUE(a.guards_intact());
    EXPECT_GT(outside, kRuleTriangles / 4);
    EXPECT_GT(inside, kRuleTriangles);
    EXPECT_GT(thin, kRuleTriangles / 10);
}

INSTANTIATE_TEST_SUITE_P(Members, RasterRule, testing::ValuesIn(rulecases()), rulecasename);

}  // namespace
}  // namespace kmx
