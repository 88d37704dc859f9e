// scan.h -- the one scan-conversion walk behind every rasterizer member.
//
// A member is a small policy type: which per-vertex quantities its vertex
// sort moves, which it interpolates along edges and spans, and how it colours
// one pixel. walk<Member>() does the rest: the row sort, the long edge
// (vertex 1 -> 3) against the upper (1 -> 2) and lower (2 -> 3) short edges,
// and the span set-up; the member's pixel routine is inlined into the span
// loop, so no member pays for another member's quantities and the inner loop
// never asks which member it is.
//
// Internal to render/raster.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "dib/framebuf.h"
#include "dib/httables.h"
#include "render/raster/raster.h"
#include "render/raster/widespan.h"

namespace kmx::scan {

// One vertex as the member sees it. Texture coordinates are any 32-bit value.
struct Vtx {
    int x, y;
    int n, h;
    int tx, ty;
};

// Steps divide by a row or column count below kMaxFrameSide, so the divide
// is a multiply by m[d] = ceil(2^64 / d) (d >= 2), keeping the high 64 bits
// of the product: with e = m*d - 2^64 < d, the product n*m / 2^64 is n/d +
// n*e/(d*2^64), and n*e < 2^64 for the magnitudes stepped here (below 2^52,
// d below 2^11), so the fraction never carries into the integer part:
// floor(n / d) exactly. d = 0 and d = 1 leave n undivided, the rule for d <= 0.
struct Reciprocals {
    uint64_t m[kMaxFrameSide];
    constexpr Reciprocals() : m{} {
        for (int d = 2; d < kMaxFrameSide; d++) m[d] = ~uint64_t(0) / uint64_t(d) + 1;
    }
};
inline constexpr Reciprocals kReciprocals{};

// ((ve - vs) * 65536) / d truncated toward zero (the quotient of the
// magnitude, signed), undivided when d <= 0.
inline int64_t step(int64_t diff, int d) {
    if (unsigned(d) >= unsigned(kMaxFrameSide)) [[unlikely]] {
        if (d <= 0) return diff * 65536;
        return diff < 0 ? -((-diff * 65536) / d) : (diff * 65536) / d;
    }
    const uint64_t a = uint64_t(diff < 0 ? -diff : diff) << 16;
    const uint64_t hi = uint64_t(((unsigned __int128)a * kReciprocals.m[d]) >> 64);
    const int64_t q = int64_t(d <= 1 ? a : hi);
    return diff < 0 ? -q : q;
}

// Step of a 16.16 quantity over d rows or columns. Shade, highlight and x
// differences stay below 2^15, so the step fits in 32 bits.
inline int32_t step32(int32_t vs, int32_t ve, int d) { return int32_t(step(int64_t(ve) - vs, d)); }

// Texture coordinates may lie far outside 0..16383 (a planar map three widths
// wide reaches 49149), which would overflow a 32-bit 16.16 value; they are
// stepped in 64 bits by the same rule, so results inside the range are the
// 32-bit ones. Coordinates along an edge stay between its ends, so a
// difference stays near 2^32 at most and the shifted magnitude below 2^52.
inline int64_t step64(int64_t vs, int64_t ve, int d) { return step(ve - vs, d); }

// Half-unit bias: reading the integer part (>> 16, floor) rounds to nearest.
inline int32_t start32(int32_t v) { return v * 65536 + 32768; }
inline int64_t start64(int64_t v) { return v * 65536 + 32768; }

// Values of the interpolated quantities at one span end or one pixel.
struct Reading {
    int x;
    int n, h;
    int64_t tx, ty;
};

// Accumulators of one edge, for the quantities member M interpolates.
template <class M>
struct Edge {
    int32_t xc, xinc;       // x: < 2048, so x * 65536 + 32768 < 2^27
    int32_t nc, ninc;       // shade 0..255
    int32_t hc, hinc;       // highlight 0..31
    int64_t tcx, tinx;      // texture coordinates, 64-bit
    int64_t tcy, tiny;

    // reads: how many rows will read the edge. A step is used only from the
    // second read on, so for one read it is not worked out (left 0).
    void start(const Vtx& a, const Vtx& b, int reads) {
        const int d = b.y - a.y;
        xc = start32(a.x);
        if constexpr (M::lerpN) nc = start32(a.n);
        if constexpr (M::lerpH) hc = start32(a.h);
        if constexpr (M::lerpT) tcx = start64(a.tx), tcy = start64(a.ty);
        if (reads <= 1) {
            xinc = 0;
            if constexpr (M::lerpN) ninc = 0;
            if constexpr (M::lerpH) hinc = 0;
            if constexpr (M::lerpT) tinx = 0, tiny = 0;
            return;
        }
        xinc = step32(a.x, b.x, d);
        if constexpr (M::lerpN) ninc = step32(a.n, b.n, d);
        if constexpr (M::lerpH) hinc = step32(a.h, b.h, d);
        if constexpr (M::lerpT) tinx = step64(a.tx, b.tx, d), tiny = step64(a.ty, b.ty, d);
    }
    // Read first, then advance: the row uses the values before the step.
    Reading next() {
        Reading r;
        r.x = xc >> 16;
        xc += xinc;
        if constexpr (M::lerpN) { r.n = nc >> 16; nc += ninc; }
        if constexpr (M::lerpH) { r.h = hc >> 16; hc += hinc; }
        if constexpr (M::lerpT) {
            r.tx = tcx >> 16; tcx += tinx;
            r.ty = tcy >> 16; tcy += tiny;
        }
        return r;
    }
};

// Span accumulators from the left end L across w columns to the right end R.
template <class M>
struct SpanAcc {
    int32_t hnc, nhinc;
    int32_t hhc, hhinc;
    int64_t htxc, thinx;
    int64_t htyc, thiny;

    SpanAcc(const Reading& L, const Reading& R, int w) {
        if constexpr (M::lerpN) { hnc = start32(L.n); nhinc = step32(L.n, R.n, w); }
        if constexpr (M::lerpH) { hhc = start32(L.h); hhinc = step32(L.h, R.h, w); }
        if constexpr (M::lerpT) {
            htxc = start64(L.tx); thinx = step64(L.tx, R.tx, w);
            htyc = start64(L.ty); thiny = step64(L.ty, R.ty, w);
        }
    }
    Reading next() {
        Reading r;
        if constexpr (M::lerpN) { r.n = hnc >> 16; hnc += nhinc; }
        if constexpr (M::lerpH) { r.h = hhc >> 16; hhc += hhinc; }
        if constexpr (M::lerpT) {
            r.tx = htxc >> 16; htxc += thinx;
            r.ty = htyc >> 16; htyc += thiny;
        }
        return r;
    }
};

// Dither thresholds of row y: the threshold of column x is thr[(x & 7) << 3].
inline const uint8_t* threshold_row(int y) { return aHalftone8x8.data() + (y & 7); }

// The dither of one row phase (y & 7), laid out so that one pointer reaches
// all of it: the level tables of its eight column phases (x & 7), then the
// cube's palette translation. 2.25 KB a phase, so that the eight phases of
// a frame stay in the first-level cache beside the maps they dither.
struct DitherPhase {
    uint8_t level[8][256];              // [x & 7][channel value]: DibLevel at the cell's threshold
    uint8_t pal[256];                   // aWinGHalftoneTranslation, 216 used
    // The cells of row phase q for channel values f(v) (v itself for the
    // plain dither).
    template <class F>
    constexpr void fill(int q, F f) {
        for (int k = 0; k < 8; k++)
            for (int v = 0; v < 256; v++) level[k][v] = aDitherLevel[aHalftone8x8[(k << 3) + q]][f(v)];
        for (int i = 0; i < 216; i++) pal[i] = aWinGHalftoneTranslation[i];
    }
    uint8_t operator()(int x, unsigned r, unsigned g, unsigned b) const {
        const uint8_t* l = level[x & 7];
        return pal[unsigned(l[r]) + 6 * unsigned(l[g]) + 36 * unsigned(l[b])];
    }
};

// The eight row phases of a dither: plain, or of channel values mapped
// first (a member's fixed channel map folded in).
struct DitherPhases {
    DitherPhase phase[8];
};
constexpr DitherPhases ditherphases() {
    DitherPhases d{};
    for (int q = 0; q < 8; q++) d.phase[q].fill(q, [](int v) { return v; });
    return d;
}
inline constexpr DitherPhases kDitherPhases = ditherphases();

// The dither of row y: its phase's tables, by x & 7.
// The pointer is made opaque to the optimizer: left as it is, the compiler
// rebuilds it from y & 7 at every pixel (four instructions) to spare the
// register it takes, which costs more than the register.
struct DitherRow {
    const DitherPhase* t;
    explicit DitherRow(int y) : DitherRow(kDitherPhases, y) {}
    explicit DitherRow(const DitherPhases& d, int y) : t(&d.phase[y & 7]) { asm("" : "+r"(t)); }
    uint8_t operator()(int x, unsigned r, unsigned g, unsigned b) const { return (*t)(x, r, g, b); }
};

// Calls f(q, k) for the columns xl..xr of row p, left to right, with q + k
// the column's byte and k equal to the column modulo 8. A long span goes
// as q = p + b with b a multiple of eight and k the constant 0..7 of each of
// eight copies of the call, so that a pixel's dither cell is a fixed offset
// from its row's tables: the first pass enters at the copy of xl & 7, and
// each call is followed by one test for the span's end, on a count that
// also stands for the column. Entering costs a jump by the column phase,
// which the processor can seldom foresee and which a short span does not
// earn back, so a span of up to 15 columns takes the plain loop, its cells
// found from x & 7.
template <class F>
[[gnu::always_inline]] inline void columns(uint8_t* p, int xl, int xr, F&& f) {
    if (xr - xl < 15) {
        for (int x = xl; x <= xr; ++x) f(p, x);
        return;
    }
    uint8_t* q = p + (xl & ~7);
    int last = xr - (xl & ~7);          // k of the span's last column in this pass
    switch (xl & 7) {
        for (;; q += 8, last -= 8) {
            case 0: f(q, 0); if (last == 0) return; [[fallthrough]];
            case 1: f(q, 1); if (last == 1) return; [[fallthrough]];
            case 2: f(q, 2); if (last == 2) return; [[fallthrough]];
            case 3: f(q, 3); if (last == 3) return; [[fallthrough]];
            case 4: f(q, 4); if (last == 4) return; [[fallthrough]];
            case 5: f(q, 5); if (last == 5) return; [[fallthrough]];
            case 6: f(q, 6); if (last == 6) return; [[fallthrough]];
            case 7: f(q, 7); if (last == 7) return;
        }
    }
}

#ifndef NDEBUG
// Clippers guarantee the frame; a member reached with a row or column outside
// it names itself and the values, since the write would land in another row
// or outside the buffer.
inline void check_span(const char* member, int y, int xl, int xr) {
    if (y < 0 || y > pich_1 || xl < 0 || xr > picw_1 || xl > xr) {
        std::fprintf(stderr, "%s: span row %d columns %d..%d outside frame %dx%d\n", member, y, xl,
                     xr, picw, pich);
        std::abort();
    }
}
#endif

// Generic span: every pixel from L.x to R.x inclusive, left to right. The
// member's pixel routine receives a frame address row and an offset x, with
// row[x] the pixel's byte and x equal to its column modulo 8 (the dither's
// phase), the row's dither and the interpolated quantities, and writes the
// byte (or leaves it).
//
// Texture members are told whether the span may leave the map. The
// coordinates of successive pixels are floors of a linear sequence, so they
// are monotone along the span: when the first and the last pixel address
// the map, every pixel between does, and the per-pixel test is skipped.
template <class M>
[[gnu::always_inline]] inline void drawspan(M& m, int y, const Reading& L, const Reading& R) {
    // The ends as locals: a byte store into the frame may alias any
    // reference, which would have the bound read again for every pixel.
    const int xl = L.x, xr = R.x;
    const int w = xr - xl;
#ifndef NDEBUG
    check_span(M::name, y, xl, xr);
#endif
    m.row(y);
    uint8_t* p = yaddar[y];
    const DitherRow dither = m.dither(y);
    if constexpr (M::lerpN) {
        // One pixel: the accumulators would read back L's values unstepped
        // ((v * 65536 + 32768) >> 16 is v), so no step is worked out. Worth
        // it for the smooth members, which have the most steps to skip.
        if (w == 0) {
            if constexpr (M::lerpT)
                m.template pixel<true>(p, xl, dither, L);
            else
                m.pixel(p, xl, dither, L);
            return;
        }
    }
    SpanAcc<M> a(L, R, w);
    if constexpr (M::lerpT) {
        const int64_t ex = (a.htxc + int64_t(w) * a.thinx) >> 16;
        const int64_t ey = (a.htyc + int64_t(w) * a.thiny) >> 16;
        const bool inmap =
            (uint64_t(a.htxc >> 16) | uint64_t(a.htyc >> 16) | uint64_t(ex) | uint64_t(ey)) <= 16383;
        // A member that has a vector form of its long spans (wide(), see
        // widespan.h) draws them that way where the processor allows.
        if constexpr (requires { m.wide(p, y, xl, xr, a, inmap); }) {
            if (w >= kWideColumns - 1 && wide_spans.load(std::memory_order_relaxed) &&
                m.wide(p, y, xl, xr, a, inmap))
                return;
        }
        constexpr bool pair = M::lerpN || M::pairT;
        if (!pair && inmap) {
            columns(p, xl, xr, [&](uint8_t* row, int x) { m.template pixel<false>(row, x, dither, a.next()); });
            return;
        }
        if (pair && inmap) {
            // For the members that run short of registers (the smooth ones,
            // and those that say so with pairT): inside the map every
            // pixel's accumulators lie in 0..2^30, so two of them share one
            // 64-bit register, v in the high half and u in the low: a sum
            // that keeps the low half in 0..2^32 equals the two sums side by
            // side, and the halves read back the same values. The
            // accumulators may leave that range only with the advance after
            // the last pixel, which nothing reads. Shade and highlight pair
            // up the same way when both ends of both lie in 0..32767
            // (always, for callers that keep the contract).
            uint64_t t = (uint64_t(a.htyc) << 32) + uint64_t(a.htxc);
            const uint64_t tinc = (uint64_t(a.thiny) << 32) + uint64_t(a.thinx);
            if constexpr (M::lerpN && M::lerpH) {
                if (uint32_t(L.n | R.n | L.h | R.h) < 32768) {
                    uint64_t nh = (uint64_t(uint32_t(a.hhc)) << 32) + uint32_t(a.hnc);
                    const uint64_t nhinc =
                        (uint64_t(int64_t(a.hhinc)) << 32) + uint64_t(int64_t(a.nhinc));
                    columns(p, xl, xr, [&](uint8_t* row, int x) {
                        Reading q;
                        q.n = int(uint32_t(nh) >> 16);
                        q.h = int(nh >> 48);
                        q.tx = int64_t(uint32_t(t) >> 16);
                        q.ty = int64_t(t >> 48);
                        m.template pixel<false>(row, x, dither, q);
                        nh += nhinc;
                        t += tinc;
                    });
                    return;
                }
            }
            columns(p, xl, xr, [&](uint8_t* row, int x) {
                Reading q = a.next();
                q.tx = int64_t(uint32_t(t) >> 16);
                q.ty = int64_t(t >> 48);
                m.template pixel<false>(row, x, dither, q);
                t += tinc;
            });
            return;
        }
        columns(p, xl, xr, [&](uint8_t* row, int x) { m.template pixel<true>(row, x, dither, a.next()); });
    } else {
        if constexpr (M::lerpN && M::lerpH) {
            // Shade and highlight paired as the texture coordinates are above.
            if (uint32_t(L.n | R.n | L.h | R.h) < 32768) {
                uint64_t nh = (uint64_t(uint32_t(a.hhc)) << 32) + uint32_t(a.hnc);
                const uint64_t nhinc = (uint64_t(int64_t(a.hhinc)) << 32) + uint64_t(int64_t(a.nhinc));
                columns(p, xl, xr, [&](uint8_t* row, int x) {
                    Reading q;
                    q.n = int(uint32_t(nh) >> 16);
                    q.h = int(nh >> 48);
                    m.pixel(row, x, dither, q);
                    nh += nhinc;
                });
                return;
            }
        }
        columns(p, xl, xr, [&](uint8_t* row, int x) { m.pixel(row, x, dither, a.next()); });
    }
}

// The span is drawn by a copy of the member: a byte store into the frame
// may alias anything reached through a reference, so the member's tables
// would be fetched again for every pixel, but not a local whose address
// never escapes, which stays in registers. A member's pixel() and row()
// keep nothing past the span. A member that is not trivially copyable (a
// test's recording probe) draws in place.
template <class M>
[[gnu::always_inline]] inline void span(M& m, int y, const Reading& L, const Reading& R) {
    if constexpr (std::is_trivially_copyable_v<M>) {
        M local = m;
        drawspan(local, y, L, R);
    } else {
        drawspan(m, y, L, R);
    }
}

template <class M>
inline void swap_vtx(Vtx& a, Vtx& b) {
    int t;
    t = a.x; a.x = b.x; b.x = t;
    t = a.y; a.y = b.y; b.y = t;
    if constexpr (M::moveN) { t = a.n; a.n = b.n; b.n = t; }
    if constexpr (M::moveH) { t = a.h; a.h = b.h; b.h = t; }
    if constexpr (M::moveT) {
        t = a.tx; a.tx = b.tx; b.tx = t;
        t = a.ty; a.ty = b.ty; b.ty = t;
    }
}

// Sorts the corners by row, moving what M moves: three compare-and-exchange
// steps; equal rows stay in place.
template <class M>
inline void sort_vtx(Vtx v[3]) {
    if (v[1].y < v[0].y) swap_vtx<M>(v[0], v[1]);
    if (v[2].y < v[0].y) swap_vtx<M>(v[0], v[2]);
    if (v[2].y < v[1].y) swap_vtx<M>(v[1], v[2]);
}

// The triangle input as the globals hold it.
inline void load(Vtx v[3]) {
    v[0] = {x1, y1, n1, h1, tx1, ty1};
    v[1] = {x2, y2, n2, h2, tx2, ty2};
    v[2] = {x3, y3, n3, h3, tx3, ty3};
}

// Leaves the globals reordered as v is sorted, as the callers of the family
// expect: what M moves.
template <class M>
inline void store_sorted(const Vtx v[3]) {
    x1 = v[0].x; y1 = v[0].y; x2 = v[1].x; y2 = v[1].y; x3 = v[2].x; y3 = v[2].y;
    if constexpr (M::moveN) { n1 = v[0].n; n2 = v[1].n; n3 = v[2].n; }
    if constexpr (M::moveH) { h1 = v[0].h; h2 = v[1].h; h3 = v[2].h; }
    if constexpr (M::moveT) {
        tx1 = v[0].tx; ty1 = v[0].ty; tx2 = v[1].tx; ty2 = v[1].ty; tx3 = v[2].tx; ty3 = v[2].ty;
    }
}

// The walk. Upper part rows y1..y2 on the long and upper short edge; lower
// part rows y2+1..y3 with the short edge restarted at vertex 2. The restarted
// edge is read before its first advance, so each lower row uses the short
// edge position of the row above it, and every row from y1 to y3 gets at
// least one pixel.
//
// On a replay thread (band_count > 1) the rows of other bands are stepped
// over without drawing, so the rows drawn see the one-thread accumulators.
inline bool inband(int y) { return band_mine[y / kBandRows]; }

template <class M>
inline void walkedges(M& m, const Vtx v[3]) {
    // The long edge is read on every row, the upper short edge on rows y1..y2
    // and the lower one on the rows after y2.
    Edge<M> e1, e2;
    e1.start(v[0], v[2], v[2].y - v[0].y + 1);
    e2.start(v[0], v[1], v[1].y - v[0].y + 1);
    int y = v[0].y;
    const bool all = band_count == 1;
    for (; y <= v[1].y; ++y) {
        Reading a = e1.next(), b = e2.next();
        if (!all && !inband(y)) continue;
        // L is the long edge only when strictly left; equal ends take the short edge.
        if (a.x < b.x) m.span(y, a, b); else m.span(y, b, a);
    }
    if (y > v[2].y) return;
    e2.start(v[1], v[2], v[2].y - v[1].y);
    for (; y <= v[2].y; ++y) {
        Reading a = e1.next(), b = e2.next();
        if (!all && !inband(y)) continue;
        if (a.x < b.x) m.span(y, a, b); else m.span(y, b, a);
    }
}

// One row of walk's small triangles: long edge reading a, short edge
// reading b, with walkedges' rule for the ends (L is the long edge only
// when strictly left; equal ends take the short edge). The ends are chosen
// before a single call of the member's span, so that walk holds one copy
// of the span per row it may draw, not two.
template <class M>
[[gnu::always_inline]] inline void walkrow(M& m, int y, const Reading& a, const Reading& b,
                                           bool all) {
    if (!all && !inband(y)) return;
    const bool longleft = a.x < b.x;
    m.span(y, longleft ? a : b, longleft ? b : a);
}

// What an edge starting at vertex a reads on its first row, and also where
// it ends at a after one row, or after two rows of half steps (the start
// bias plus the whole difference is a's own start). (v * 65536 + 32768) >> 16
// is v itself for the values the walk is given: shades, highlights and
// columns far inside -32768..32767, coordinates in 64 bits.
template <class M>
[[gnu::always_inline]] inline Reading corner_reading(const Vtx& a) {
    Reading r;
    r.x = a.x;
    if constexpr (M::lerpN) r.n = a.n;
    if constexpr (M::lerpH) r.h = a.h;
    if constexpr (M::lerpT) r.tx = a.tx, r.ty = a.ty;
    return r;
}

// The second read of an edge from a to b over two rows. Its step divides
// (b - a) * 65536, an even number, by 2: (b - a) * 32768 exactly, so the
// read is (a * 65536 + 32768 + (b - a) * 32768) >> 16 = (a + b + 1) >> 1
// (floor), without a reciprocal.
template <class M>
[[gnu::always_inline]] inline Reading half_reading(const Vtx& a, const Vtx& b) {
    Reading r;
    r.x = (a.x + b.x + 1) >> 1;
    if constexpr (M::lerpN) r.n = (a.n + b.n + 1) >> 1;
    if constexpr (M::lerpH) r.h = (a.h + b.h + 1) >> 1;
    if constexpr (M::lerpT) {
        r.tx = (int64_t(a.tx) + b.tx + 1) >> 1;
        r.ty = (int64_t(a.ty) + b.ty + 1) >> 1;
    }
    return r;
}

// The walk for every triangle. Most of a tessellated model's triangles span
// one to three rows, where walkedges' readings are the corners themselves or
// the halfway readings of edges over two rows; those are drawn from these
// readings directly, row by row as walkedges draws them, without steps or
// accumulators. Within one row both edges read the top vertex's values and
// the lower part has no row, so that vertex's pixel is drawn alone; the top
// row of every triangle is likewise its top vertex's pixel (both edges start
// there). Over two rows the lower row joins the other two corners (the long
// edge ends at vertex 3, the short one at vertex 2 or restarts there). Over
// three rows the middle row reads the long edge halfway, and the short edge
// at vertex 2 or halfway along the edge that row lies inside.
template <class M>
inline void walk(M& m, const Vtx v[3]) {
    const int y = v[0].y;
    const int rows = v[2].y - y;
    if (rows > 2) return walkedges(m, v);
    const bool all = band_count == 1;
    const Reading top = corner_reading<M>(v[0]);
    walkrow(m, y, top, top, all);
    if (rows == 0) return;
    const Reading c2 = corner_reading<M>(v[1]), c3 = corner_reading<M>(v[2]);
    if (rows == 1) return walkrow(m, y + 1, c3, c2, all);
    const Reading mid = half_reading<M>(v[0], v[2]);
    if (v[1].y == y) {
        walkrow(m, y + 1, mid, c2, all);
        walkrow(m, y + 2, c3, half_reading<M>(v[1], v[2]), all);
    } else if (v[1].y == y + 1) {
        walkrow(m, y + 1, mid, c2, all);
        walkrow(m, y + 2, c3, c2, all);
    } else {
        walkrow(m, y + 1, mid, half_reading<M>(v[0], v[1]), all);
        walkrow(m, y + 2, c3, c2, all);
    }
}

// Shared member plumbing: a member derives from Base<Self> and provides
// pixel() (and row() when it needs per-row state, dither() when it folds a
// channel map of its own into the dither's tables); spans go through the
// generic loop unless the member overrides span().
template <class Self>
struct Base {
    static constexpr bool lerpN = false, lerpH = false, lerpT = false;
    static constexpr bool moveN = false, moveH = false, moveT = false;
    static constexpr bool pairT = false;    // pair the texture accumulators (see span)
    void sorted(const Vtx*) {}
    void row(int) {}
    DitherRow dither(int y) const { return DitherRow(y); }    // the plain dither
    void span(int y, const Reading& L, const Reading& R) {
        scan::span(*static_cast<Self*>(this), y, L, R);
    }
};

// Recording (raster_record): keeps the call's globals for the helper
// threads, which draw with the flag clear.
extern thread_local constinit bool recording;
bool record(void (*member)(), bool texture);
// The same from a direct entry's arrays (tx, ty may be null when the member
// reads no texture coordinates); the globals are left alone.
bool record_at(void (*member)(), bool texture, const int* x, const int* y, const int* n,
               const int* h, const int* tx, const int* ty);

// A member's per-triangle set-up reads the corners as given, before the
// sort: those that need it take them (vertex 1's shade and highlight).
template <class M>
inline M make(const Vtx* v) {
    if constexpr (std::is_constructible_v<M, const Vtx*>)
        return M(v);
    else
        return M();
}

// Every column an edge reads lies between its corners' (the steps round
// toward zero and stop at the far corner; the halfway readings are the
// corners' mean), so a walk writes only on the corners' rows, between the
// least and the greatest corner column. While drawn_rows is kept, the
// triangle about to be walked (its corners sorted by row) joins it so.
// (By value: a corner array whose address escaped would be kept in memory
// on the common path too.)
void keepdrawn(int ytop, int ybottom, int x1, int x2, int x3);
[[gnu::always_inline]] inline void drawn(const Vtx v[3]) {
    if (drawn_keep) [[unlikely]] keepdrawn(v[0].y, v[2].y, v[0].x, v[1].x, v[2].x);
}

template <class M>
inline void run() {
    Vtx v[3];
    load(v);
    if (recording && record(&run<M>, M::lerpT)) [[unlikely]] {
        sort_vtx<M>(v);
        store_sorted<M>(v);
        return;
    }
    M m = make<M>(v);
    sort_vtx<M>(v);
    store_sorted<M>(v);
    m.sorted(v);
    drawn(v);
    walk(m, v);
}

// The direct entry (raster.h): run's drawing from the caller's arrays, the
// globals left alone. The members' direct entries are flattened, so that
// all of it is inlined there as run is into the plain entries.
template <class M>
inline void run_at(const int* x, const int* y, const int* n, const int* h, const int* tx,
                   const int* ty) {
    // A full record is drawn and recording ends: this call is drawn here.
    if (recording && record_at(&run<M>, M::lerpT, x, y, n, h, tx, ty)) [[unlikely]]
        return;
    // A shade or highlight that M neither moves nor interpolates is read
    // only from corner 1, by the member's set-up; the others are left 0.
    constexpr bool useN = M::moveN || M::lerpN, useH = M::moveH || M::lerpH;
    Vtx v[3];
    for (int i = 0; i < 3; i++) {
        v[i].x = x[i], v[i].y = y[i];
        v[i].n = useN || i == 0 ? n[i] : 0;
        v[i].h = useH || i == 0 ? h[i] : 0;
        if constexpr (M::lerpT || M::moveT)
            v[i].tx = tx[i], v[i].ty = ty[i];
        else
            v[i].tx = 0, v[i].ty = 0;
    }
    M m = make<M>(v);
    sort_vtx<M>(v);
    m.sorted(v);
    drawn(v);
    walk(m, v);
}

}  // namespace kmx::scan
