// raster.cpp -- the rasterizer family: the contract's globals and the ten
// members, each a policy over the shared walk of scan.h.
#include "render/raster/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "render/raster/scan.h"

namespace kmx {

thread_local constinit int x1, y1, x2, y2, x3, y3;
thread_local constinit int n1, n2, n3;
thread_local constinit int h1, h2, h3;
thread_local constinit int tx1, ty1, tx2, ty2, tx3, ty3;

thread_local constinit uint8_t pred, pgreen, pblue;
thread_local constinit litea* ptl;
thread_local constinit hilitea* pth;
thread_local constinit textia* pti;
thread_local constinit texta* pta;
thread_local constinit int attf;
thread_local constinit litea* ptr;
thread_local constinit litea* ptg;
thread_local constinit litea* ptb;
thread_local constinit uint8_t trctr;
thread_local constinit const smooth_table* pts;
thread_local constinit const transparent_table* ptt;

thread_local constinit int band_index = 0, band_count = 1;
thread_local constinit bool band_mine[kMaxFrameSide / kBandRows];

alignas(64) int32_t drawn_rows[kMaxFrameSide][2];
constinit bool drawn_keep = false;

void drawn_clear(int rows) {
    for (int y = 0; y < rows && y < kMaxFrameSide; y++) drawn_rows[y][0] = INT32_MAX, drawn_rows[y][1] = -1;
}

namespace scan {
void keepdrawn(int ytop, int ybottom, int x1, int x2, int x3) {
    const int lo = std::min({x1, x2, x3}), hi = std::max({x1, x2, x3});
    // The clippers keep the corners in the frame; the record stays in its
    // rows whatever a direct caller gives.
    const int y0 = std::max(ytop, 0), y1 = std::min({ybottom, pich - 1, kMaxFrameSide - 1});
    const bool all = band_count == 1;
    for (int y = y0; y <= y1; y++) {
        if (!all && !inband(y)) continue;
        int32_t* d = drawn_rows[y];
        d[0] = std::min(d[0], lo);
        d[1] = std::max(d[1], hi);
    }
}
}  // namespace scan

namespace {

using scan::Base;
using scan::Reading;
using scan::Vtx;
using Dither = scan::DitherRow;

// The map tables of the material, held by the member: a byte store into the
// frame may alias any global, so the tables read through the globals would
// be fetched again for every pixel.
struct MapTables {
    const int32_t* api = pti->api;
    uint8_t* const* ap = pta->ap;
    // Texel of the interpolated coordinates, or null where they leave the map.
    // The unsigned compare folds the tests 0 <= t and t <= 16383 into one.
    // Unchecked: the span is known to stay inside the map.
    template <bool Checked>
    const uint8_t* texel(const Reading& q) const {
        if (!Checked || (uint64_t(q.tx) <= 16383 && uint64_t(q.ty) <= 16383))
            return ap[q.ty] + api[q.tx];
        return nullptr;
    }
};

// ---------------------------------------------------------------- f08000
// Writes n (1..24) bytes at d of a pattern repeating every eight bytes, whose
// first eight (byte k: the k-th, little-endian) are v. Every store lies
// inside the n bytes; where two overlap they write the same bytes.
static_assert(std::endian::native == std::endian::little, "pattern bytes are read little-endian");
inline void putpattern(uint8_t* d, int n, uint64_t v) {
    if (n >= 8) {
        std::memcpy(d, &v, 8);
        if (n > 16) std::memcpy(d + 8, &v, 8);
        const uint64_t t = std::rotr(v, ((n - 8) & 7) << 3);
        std::memcpy(d + n - 8, &t, 8);
        return;
    }
    if (n >= 4) {
        const uint32_t a = uint32_t(v), b = uint32_t(v >> ((n - 4) << 3));
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
        return;
    }
    if (n >= 2) {
        const uint16_t a = uint16_t(v), b = uint16_t(v >> ((n - 2) << 3));
        std::memcpy(d, &a, 2);
        std::memcpy(d + n - 2, &b, 2);
        return;
    }
    *d = uint8_t(v);
}

// One colour per triangle, from vertex 1's shade and highlight.
struct F08000 : Base<F08000> {
    static constexpr const char* name = "f08000";
    unsigned r, g, b;
    // The colour is constant and the dither repeats every eight columns and
    // rows, so a long span is its first eight bytes over and over. pat[q]
    // holds those bytes for rows with y & 7 == q from column 0 on, six times
    // over, filled the first time a long span lands on such a row.
    uint8_t pat[8][48];
    unsigned have = 0;                  // bit q: pat[q] filled
    // Where the colour is the plain shade n1 of the material (no highlight
    // brightens it), the material's smooth byte table holds its 8 x 8
    // pattern: row q of the pattern at tab + 8 q.
    const uint8_t* tab = nullptr;
    explicit F08000(const Vtx* v) {
        const int n = v[0].n;
        const int32_t* hl = pth->hli[v[0].h];
        const uint8_t* lt = ptl->lti[n];
        r = hl[lt[pred]];
        g = hl[lt[pgreen]];
        b = hl[lt[pblue]];
        if (pts && pts->lt == ptl && pts->r == pred && pts->g == pgreen && pts->b == pblue &&
            r == lt[pred] && g == lt[pgreen] && b == lt[pblue])
            tab = pts->px[n];
    }
    void span(int y, const Reading& L, const Reading& R) {
#ifndef NDEBUG
        scan::check_span(name, y, L.x, R.x);
#endif
        uint8_t* row = yaddar[y];
        const uint8_t* thr = scan::threshold_row(y);
        int w = R.x - L.x;
        const int q = y & 7;
        if (w <= 20) {
            if (tab) {
                // The row's eight bytes turned so that byte k is the span's
                // k-th pixel; written with a few stores whose overlaps repeat
                // the same bytes, so a short span costs no loop of its own.
                uint64_t cells;
                std::memcpy(&cells, tab + (q << 3), 8);
                putpattern(row + L.x, w + 1, std::rotr(cells, (L.x & 7) << 3));
                return;
            }
            for (int x = L.x; x <= R.x; ++x) row[x] = DibDitherT(r, g, b, thr[(x & 7) << 3]);
            return;
        }
        // From 22 pixels on: the first eight dithered, every further pixel
        // the byte eight columns to its left. Storing the repeated pattern 32
        // bytes at a time gives exactly the bytes of that forward copy.
        if (!(have & (1u << q))) {
            for (int k = 0; k < 8; k++) pat[q][k] = tab ? tab[(q << 3) + k] : DibDitherT(r, g, b, thr[k << 3]);
            for (int k = 8; k < 48; k++) pat[q][k] = pat[q][k - 8];
            have |= 1u << q;
        }
        // src[j & 7] is the byte of the j-th pixel of the span, and so is
        // src[(i & 7) + k] for pixel i + k (k < 32): the tail is one more
        // store that overlaps the last full one.
        const uint8_t* src = pat[q] + (L.x & 7);
        uint8_t* d = row + L.x;
        int n = w + 1;
        if (n < 32) {
            std::memcpy(d, src, 16);
            std::memcpy(d + n - 16, src + ((n - 16) & 7), 16);
            return;
        }
        for (int i = 0; i + 32 <= n; i += 32) std::memcpy(d + i, src, 32);
        std::memcpy(d + n - 32, src + ((n - 32) & 7), 32);
    }
};

// ---------------------------------------------------------------- s08000
// With the material's byte table one read per pixel: the byte depends only
// on the shade and the dither cell.
struct S08000 : Base<S08000> {
    static constexpr const char* name = "s08000";
    static constexpr bool lerpN = true, moveN = true;
    const litea* lt = ptl;
    unsigned cr = pred, cg = pgreen, cb = pblue;
    const uint8_t* tab = pts && pts->lt == lt && pts->r == cr && pts->g == cg && pts->b == cb ? &pts->px[0][0] : nullptr;
    const uint8_t* cells = nullptr;     // tab + the row's dither phase
    void row(int y) { cells = tab + ((y & 7) << 3); }
    // With the table: the shade's row offset (n << 6) taken straight from
    // the accumulator ((acc >> 10) with the low six bits cleared is
    // (acc >> 16) << 6), the span's own loop around one read and one store.
    void span(int y, const Reading& L, const Reading& R) {
        if (!tab) return scan::span(*this, y, L, R);
        const int xl = L.x, xr = R.x;
#ifndef NDEBUG
        scan::check_span(name, y, xl, xr);
#endif
        uint8_t* p = yaddar[y];
        const uint8_t* c = tab + ((y & 7) << 3);
        if (xl == xr) {
            p[xl] = c[(unsigned(L.n) << 6) + unsigned(xl & 7)];
            return;
        }
        int32_t acc = scan::start32(L.n);
        const int32_t inc = scan::step32(L.n, R.n, xr - xl);
        for (int x = xl; x <= xr; ++x) {
            p[x] = c[(unsigned(acc >> 10) & ~63u) + unsigned(x & 7)];
            acc += inc;
        }
    }
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        if (tab) {
            row[x] = cells[(unsigned(q.n) << 6) + unsigned(x & 7)];
            return;
        }
        const uint8_t* l = lt->lti[q.n];
        row[x] = d(x, l[cr], l[cg], l[cb]);
    }
};

// ---------------------------------------------------------------- s08010
struct S08010 : Base<S08010> {
    static constexpr const char* name = "s08010";
    static constexpr bool lerpN = true, lerpH = true, moveN = true, moveH = true;
    const litea* lt = ptl;
    const hilitea* ht = pth;
    unsigned cr = pred, cg = pgreen, cb = pblue;
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        const uint8_t* l = lt->lti[q.n];
        const int32_t* h = ht->hli[q.h];
        row[x] = d(x, h[l[cr]], h[l[cg]], h[l[cb]]);
    }
};

// ---------------------------------------------------------------- s08011, f08011
// The dither of a colour in dither form (transparent_table): adding 127 - d
// to each channel's remainder sets bit 7 of its byte exactly where the
// remainder exceeds the threshold d, the level's step up (the sums lie in
// 77..177, so no byte carries into the next); the multiply gathers the three
// bits weighted 1, 6 and 36 into bits 23 and up, beside the cube index of
// the levels below in byte 3.
struct CarryRow {
    uint32_t k[8];                      // [x & 7]: 127 - threshold in bytes 0..2
};
constexpr std::array<CarryRow, 8> carryrows() {
    std::array<CarryRow, 8> t{};
    for (int q = 0; q < 8; q++)
        for (int k = 0; k < 8; k++) t[size_t(q)].k[k] = uint32_t(127 - aHalftone8x8[size_t((k << 3) + q)]) * 0x010101u;
    return t;
}
inline constexpr std::array<CarryRow, 8> kCarryRows = carryrows();   // [y & 7]

inline uint8_t dithered(uint32_t form, uint32_t carry) {
    const uint64_t up = (form + carry) & 0x808080u;
    return aWinGHalftoneTranslation[(form >> 24) + (unsigned(up * 0x010624u >> 23) & 0xffu)];
}

// Channel value c (0..255) of channel ch (0 red, 1 green, 2 blue) in dither form.
constexpr uint32_t channelform(unsigned c, int ch) {
    constexpr unsigned weight[3] = {1, 6, 36};
    return (c % 51) << (8 * ch) | (c / 51 * weight[ch]) << 24;
}

// Transparent: the colour behind is the palette entry of the byte already in
// the frame buffer; transa marks the pixels this entry has blended in this
// frame, so overlapping triangles of one entry tint a pixel once. The
// accumulators advance on every pixel, blended or not.
template <class Self>
struct Transparent : Base<Self> {
    const litea* tr = ptr;
    const litea* tg = ptg;
    const litea* tb = ptb;
    const hilitea* ht = pth;
    uint8_t mark = trctr;
    int shade = 0;                      // f08011: the triangle's one shade
    // The material's colours folded with the palette, when made for these tables.
    const transparent_table* tt =
        ptt && ptt->usable && ptt->tr == tr && ptt->tg == tg && ptt->tb == tb && ptt->ht == ht ? ptt : nullptr;
    // The current row's marks (transa + tswy) less its frame row, as
    // addresses: the mark of the byte at address a is at a + marks.
    intptr_t marks = 0;
    void row(int y) { marks = intptr_t(transa + y * picw) - intptr_t(yaddar[y]); }
    void blend(uint8_t* row, int x, const Dither& d, int n, int h) {
        uint8_t& seen = *reinterpret_cast<uint8_t*>(intptr_t(row + x) + marks);
        if (seen == mark) return;
        const pal_entry_s& e = peEntry[row[x]];
        const int32_t* hl = ht->hli[h];
        row[x] = d(x, hl[tr->lti[n][e.peRed]], hl[tg->lti[n][e.peGreen]], hl[tb->lti[n][e.peBlue]]);
        seen = mark;
    }
    // With the folded colours the byte behind and the shade give the colour
    // in dither form in one read where the span has no highlight (both ends
    // 0, and so every pixel between), and in four reads where it has. The
    // byte is worked out for marked pixels too and not stored, so that
    // whether a pixel is marked costs no branch: marks change along a span
    // where triangles of the entry overlap, which the processor cannot
    // foresee. The dither stays a few instructions per pixel rather than a
    // table of dithered bytes (64 cells a colour, 4 MiB a material): that
    // table touches a cache line per (byte behind, shade), and the saver
    // draws each frame into caches others have used in the meantime, where
    // the misses cost more than the instructions saved.
    void span(int y, const Reading& L, const Reading& R) {
        if (!tt) return scan::span(*static_cast<Self*>(this), y, L, R);
        const int xl = L.x, xr = R.x, w = xr - xl;
#ifndef NDEBUG
        scan::check_span(Self::name, y, xl, xr);
#endif
        uint8_t* p = yaddar[y];
        uint8_t* seen = transa + y * picw;
        // The next rows' spans lie about here: their frame and mark lines on
        // their way while this row is drawn (past the frame's last row the
        // hint is dropped; it never faults).
        auto ahead = [&](const uint8_t* a, int rows) {
            __builtin_prefetch(reinterpret_cast<const void*>(uintptr_t(a) + uintptr_t(rows * picw + xl)), 1);
        };
        ahead(p, 1), ahead(seen, 1), ahead(p, 2), ahead(seen, 2);
        const uint8_t m = mark;
        const transparent_table* t = tt;
        // Every pixel of the span: byte(b, x) is the blend over byte b
        // behind at column x; a marked pixel keeps b.
        auto pixels = [&](auto byte) {
            for (int x = xl; x <= xr; ++x) {
                const unsigned b = p[x];
                const unsigned c = byte(b, x);
                const unsigned keep = 0u - unsigned(seen[x] == m);   // all ones where marked
                p[x] = uint8_t(c ^ ((c ^ b) & keep));
                seen[x] = m;
            }
        };
        const uint32_t* carry = kCarryRows[size_t(y & 7)].k;
        // Blend c (red | green << 8 | blue << 16) under highlight row ht of
        // the table's rows (a byte offset, h << 12), dithered at column x.
        auto lit = [&](uint32_t c, unsigned ht, int x) {
            const uint32_t* hl = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(t->hilite) + ht);
            return dithered(hl[c & 255] + hl[256 + ((c >> 8) & 255)] + hl[512 + (c >> 16)], carry[x & 7]);
        };
        const bool plain = (L.h | R.h) == 0;
        if constexpr (Self::lerpN) {
            int32_t n = scan::start32(L.n);
            const int32_t ninc = w ? scan::step32(L.n, R.n, w) : 0;
            if (plain) {
                const uint32_t* f = &t->plain[0][0];
                pixels([&](unsigned b, int x) {
                    const uint32_t v = f[(b << 8) + unsigned(n >> 16)];
                    n += ninc;
                    return unsigned(dithered(v, carry[x & 7]));
                });
                return;
            }
            if (uint32_t(L.n | R.n | L.h | R.h) >= 32768) return scan::span(*static_cast<Self*>(this), y, L, R);
            // Shade and highlight share one register as in the generic span:
            // the shade in the low half, the highlight in the high one.
            const int32_t h = scan::start32(L.h), hinc = w ? scan::step32(L.h, R.h, w) : 0;
            uint64_t nh = (uint64_t(uint32_t(h)) << 32) + uint32_t(n);
            const uint64_t nhinc = (uint64_t(int64_t(hinc)) << 32) + uint64_t(int64_t(ninc));
            const uint32_t* blend = &t->blend[0][0];
            pixels([&](unsigned b, int x) {
                const uint32_t c = blend[(b << 8) + (uint32_t(nh) >> 16)];
                const unsigned ht = unsigned(nh >> 36) & ~4095u;
                nh += nhinc;
                return lit(c, ht, x);
            });
        } else {
            if (plain) {
                const uint32_t* f = &t->plain[0][shade];
                pixels([&](unsigned b, int x) { return unsigned(dithered(f[b << 8], carry[x & 7])); });
                return;
            }
            int32_t h = scan::start32(L.h);
            const int32_t hinc = w ? scan::step32(L.h, R.h, w) : 0;
            const uint32_t* blend = &t->blend[0][shade];
            pixels([&](unsigned b, int x) {
                const unsigned ht = unsigned(h >> 4) & ~4095u;
                h += hinc;
                return lit(blend[b << 8], ht, x);
            });
        }
    }
};

struct S08011 : Transparent<S08011> {
    static constexpr const char* name = "s08011";
    static constexpr bool lerpN = true, lerpH = true, moveN = true, moveH = true;
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) { blend(row, x, d, q.n, q.h); }
};

// Shade fixed to vertex 1's after the sort (the caller gives all three equal).
struct F08011 : Transparent<F08011> {
    static constexpr const char* name = "f08011";
    static constexpr bool lerpH = true, moveN = true, moveH = true;
    void sorted(const Vtx* v) { shade = v[0].n; }
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) { blend(row, x, d, shade, q.h); }
};

// ---------------------------------------------------------------- texture members
// Shared by the flat texture members: the out-of-map colour, computed once
// from vertex 1's shade and highlight before the sort.
template <class Self>
struct FlatTexture : Base<Self>, MapTables {
    static constexpr bool lerpT = true, moveT = true;
    const uint8_t* lt;
    const int32_t* hl;
    unsigned orr, og, ob;
    explicit FlatTexture(const Vtx* v)
        : lt(ptl->lti[v[0].n]), hl(pth->hli[v[0].h]), orr(unsigned(hl[lt[pred]])),
          og(unsigned(hl[lt[pgreen]])), ob(unsigned(hl[lt[pblue]])) {}
    // A long span by the vector path (widespan.h), each texel channel c
    // dithered as map[c] (c itself without a map) shifted right by shift;
    // the out-of-map colour through the plain dither.
    void wide_span(uint8_t* p, int y, int xl, int xr, const scan::SpanAcc<Self>& a, bool inmap,
                   const uint8_t* map, unsigned shift) const {
        scan::WideSpan s{p, xl, xr, y & 7, a.htxc, a.thinx, a.htyc, a.thiny, api, ap, map, shift, nullptr};
        uint8_t outside[8];
        if (!inmap) {
            const Dither d(y);
            for (int k = 0; k < 8; k++) outside[k] = d(k, orr, og, ob);
            s.outside = outside;
        }
        scan::wide_flat(s);
    }
};

// f08110's channel map hl[lt[c]] as bytes, made on the first long span of a
// triangle (serial: the triangle's number on this thread) for the vector
// path; ok when every value is a channel value 0..255, as the dither's
// tables take them (else the member's own loop draws).
struct HighlitMap {
    uint64_t serial;
    bool ok;
    alignas(64) uint8_t t[256];
};
thread_local constinit HighlitMap highlit_map{};
thread_local constinit uint64_t flat_serial = 0;

struct F08100 : FlatTexture<F08100> {
    using FlatTexture::FlatTexture;
    static constexpr const char* name = "f08100";
    static constexpr bool pairT = true;
    template <bool Checked>
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        const uint8_t* t = texel<Checked>(q);
        row[x] = (!Checked || t) ? d(x, lt[t[2]], lt[t[1]], lt[t[0]]) : d(x, orr, og, ob);
    }
    bool wide(uint8_t* p, int y, int xl, int xr, const scan::SpanAcc<F08100>& a, bool inmap) const {
        wide_span(p, y, xl, xr, a, inmap, lt, 0);
        return true;
    }
};

struct F08110 : FlatTexture<F08110> {
    using FlatTexture::FlatTexture;
    static constexpr const char* name = "f08110";
    static constexpr bool pairT = true;
    template <bool Checked>
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        const uint8_t* t = texel<Checked>(q);
        row[x] = (!Checked || t) ? d(x, hl[lt[t[2]]], hl[lt[t[1]]], hl[lt[t[0]]]) : d(x, orr, og, ob);
    }
    uint64_t serial = ++flat_serial;
    bool wide(uint8_t* p, int y, int xl, int xr, const scan::SpanAcc<F08110>& a, bool inmap) const {
        HighlitMap& h = highlit_map;
        if (h.serial != serial) {
            unsigned all = 0;
            for (int c = 0; c < 256; c++) {
                const unsigned v = unsigned(hl[lt[c]]);
                all |= v;
                h.t[c] = uint8_t(v);
            }
            h.serial = serial;
            h.ok = all < 256;
        }
        if (!h.ok) return false;
        wide_span(p, y, xl, xr, a, inmap, h.t, 0);
        return true;
    }
};

// Unlit texture: the texel darkened by the material's ambient shift. attf is
// a 16-bit ambient value; like the shading tables, the shift uses it modulo 32.
//
// The shift is the same for every texel of a material, so it is folded into
// the dither's tables: the dither of channel values v >> s, one set per
// shift, made the first time a material draws with it. From 8 on every
// channel value shifts to 0, so shifts 8..31 share one set.
const scan::DitherPhases& shifted_dither(unsigned shift) {
    constexpr unsigned kSets = 9;
    static scan::DitherPhases sets[kSets];
    static std::once_flag made[kSets];
    const unsigned s = shift < kSets - 1 ? shift : kSets - 1;
    std::call_once(made[s], [s] {
        for (int q = 0; q < 8; q++) sets[s].phase[q].fill(q, [s](int v) { return s < 8 ? v >> s : 0; });
    });
    return sets[s];
}

struct A08100 : FlatTexture<A08100> {
    using FlatTexture::FlatTexture;
    static constexpr const char* name = "a08100";
    static constexpr bool pairT = true;
    const scan::DitherPhases* shifted = &shifted_dither(unsigned(attf) & 31);
    Dither plain{0};                    // the out-of-map colour is not shifted
    void row(int y) { plain = Dither(y); }
    Dither dither(int y) const { return Dither(*shifted, y); }
    // d: the shifted dither. d(x, texel) is the plain dither of the texel's
    // channels shifted.
    template <bool Checked>
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        const uint8_t* t = texel<Checked>(q);
        row[x] = (!Checked || t) ? d(x, t[2], t[1], t[0]) : plain(x, orr, og, ob);
    }
    unsigned shift = unsigned(attf) & 31;
    bool wide(uint8_t* p, int y, int xl, int xr, const scan::SpanAcc<A08100>& a, bool inmap) const {
        wide_span(p, y, xl, xr, a, inmap, nullptr, shift);
        return true;
    }
};

struct S08100 : Base<S08100>, MapTables {
    static constexpr const char* name = "s08100";
    static constexpr bool lerpN = true, lerpT = true, moveN = true, moveT = true;
    const litea* lts = ptl;
    unsigned cr = pred, cg = pgreen, cb = pblue;
    template <bool Checked>
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        const uint8_t* l = lts->lti[q.n];
        const uint8_t* t = texel<Checked>(q);
        row[x] = (!Checked || t) ? d(x, l[t[2]], l[t[1]], l[t[0]]) : d(x, l[cr], l[cg], l[cb]);
    }
    bool wide(uint8_t* p, int y, int xl, int xr, const scan::SpanAcc<S08100>& a, bool inmap) const {
        scan::WideShadedSpan s{{p, xl, xr, y & 7, a.htxc, a.thinx, a.htyc, a.thiny, api, ap, nullptr, 0, nullptr},
                               lts->lti, a.hnc, a.nhinc, !inmap, uint8_t(cr), uint8_t(cg), uint8_t(cb)};
        scan::wide_shaded(s);
        return true;
    }
};

struct S08110 : Base<S08110>, MapTables {
    static constexpr const char* name = "s08110";
    static constexpr bool lerpN = true, lerpH = true, lerpT = true;
    static constexpr bool moveN = true, moveH = true, moveT = true;
    const litea* lts = ptl;
    const hilitea* hts = pth;
    unsigned cr = pred, cg = pgreen, cb = pblue;
    template <bool Checked>
    void pixel(uint8_t* row, int x, const Dither& d, const Reading& q) {
        const uint8_t* l = lts->lti[q.n];
        const int32_t* h = hts->hli[q.h];
        const uint8_t* t = texel<Checked>(q);
        row[x] = (!Checked || t) ? d(x, h[l[t[2]]], h[l[t[1]]], h[l[t[0]]]) : d(x, h[l[cr]], h[l[cg]], h[l[cb]]);
    }
};

}  // namespace

void smooth_fill(smooth_table* t, const litea* lt, uint8_t r, uint8_t g, uint8_t b, unsigned stamp) {
    for (int n = 0; n < 256; n++) {
        const uint8_t* l = lt->lti[n];
        for (int q = 0; q < 8; q++) {
            const Dither d(q);
            for (int k = 0; k < 8; k++) t->px[n][(q << 3) + k] = d(k, l[r], l[g], l[b]);
        }
    }
    t->lt = lt, t->r = r, t->g = g, t->b = b, t->stamp = stamp;
}

void transparent_fill(transparent_table* t, const litea* tr, const litea* tg, const litea* tb,
                      const hilitea* ht, unsigned stamp) {
    static_assert(sizeof(pal_entry_s) == 4 && sizeof t->pal == sizeof peEntry);
    t->tr = tr, t->tg = tg, t->tb = tb, t->ht = ht, t->stamp = stamp;
    std::memcpy(t->pal, peEntry, sizeof t->pal);
    t->usable = true;
    for (const auto& row : ht->hli)
        for (int32_t v : row) t->usable = t->usable && uint32_t(v) <= 255;
    if (!t->usable) return;
    for (int h = 0; h < 32; h++)
        for (int ch = 0; ch < 3; ch++)
            for (int v = 0; v < 256; v++) t->hilite[h][ch][v] = channelform(unsigned(ht->hli[h][v]), ch);
    const auto& h0 = t->hilite[0];
    for (int n = 0; n < 256; n++)
        for (int b = 0; b < 256; b++) {
            const pal_entry_s& e = peEntry[b];
            const unsigned r = tr->lti[n][e.peRed], g = tg->lti[n][e.peGreen], bl = tb->lti[n][e.peBlue];
            t->blend[b][n] = r | g << 8 | bl << 16;
            t->plain[b][n] = h0[0][r] + h0[1][g] + h0[2][bl];
        }
}

bool transparent_current(const transparent_table& t, const litea* tr, const litea* tg,
                         const litea* tb, const hilitea* ht, unsigned stamp) {
    return t.stamp == stamp && t.tr == tr && t.tg == tg && t.tb == tb && t.ht == ht &&
           std::memcmp(t.pal, peEntry, sizeof t.pal) == 0;
}

// Flattened, as the direct entries are: the walk and the member's span
// inlined whole into each entry, whatever the compiler would weigh.
[[gnu::flatten]] void f08000() { scan::run<F08000>(); }
[[gnu::flatten]] void s08000() { scan::run<S08000>(); }
[[gnu::flatten]] void s08010() { scan::run<S08010>(); }
[[gnu::flatten]] void s08011() { scan::run<S08011>(); }
[[gnu::flatten]] void f08011() { scan::run<F08011>(); }
[[gnu::flatten]] void f08100() { scan::run<F08100>(); }
[[gnu::flatten]] void f08110() { scan::run<F08110>(); }
[[gnu::flatten]] void a08100() { scan::run<A08100>(); }
[[gnu::flatten]] void s08100() { scan::run<S08100>(); }
[[gnu::flatten]] void s08110() { scan::run<S08110>(); }


[[gnu::flatten]] void f08000_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<F08000>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void s08000_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<S08000>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void s08010_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<S08010>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void s08011_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<S08011>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void f08011_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<F08011>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void f08100_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<F08100>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void f08110_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<F08110>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void a08100_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<A08100>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void s08100_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<S08100>(x, y, n, h, tx, ty);
}
[[gnu::flatten]] void s08110_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty) {
    scan::run_at<S08110>(x, y, n, h, tx, ty);
}

}  // namespace kmx
