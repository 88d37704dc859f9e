// widespan.cpp -- see widespan.h.
#include "render/raster/widespan.h"

#include <array>

#include "dib/httables.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
// (Not on Windows: mingw's code does not keep the stack aligned for the
// 64-byte registers it would spill.)
#define KMX_WIDE_AVX512 1
#include <immintrin.h>
// GCC 12's intrinsics leave the unused lanes of some of their results
// undefined by a self-initialised register, which it then warns of.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace kmx::scan {

namespace {

#ifdef KMX_WIDE_AVX512

#define KMX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

// The dither's two halves of a channel value v, by shift s (sets 0..8, the
// last for every shift from 8 on, where v >> s is 0): v / 51 and v % 51.
struct LevelTables {
    alignas(64) uint8_t div[9][256];
    alignas(64) uint8_t mod[9][256];
    constexpr LevelTables() : div{}, mod{} {
        for (int s = 0; s < 9; s++)
            for (int c = 0; c < 256; c++) {
                const int v = s < 8 ? c >> s : 0;
                div[s][c] = uint8_t(v / 51);
                mod[s][c] = uint8_t(v % 51);
            }
    }
};
constexpr LevelTables kLevels{};

struct alignas(64) Palette {
    uint8_t t[256];
    constexpr Palette() : t{} {
        for (int i = 0; i < 216; i++) t[i] = aWinGHalftoneTranslation[i];
    }
};
constexpr Palette kPalette{};

// The thresholds of row phase q for columns 0..23 in bytes 1..3 of each
// 32-bit word, byte 0 left 0: one unaligned load at column phase k gives
// the sixteen pixels from a column of that phase on, each beside the
// channels of its texel (bytes 1..3 of its lane, see wide_flat).
struct Thresholds {
    alignas(64) uint32_t t[8][24];
    constexpr Thresholds() : t{} {
        for (int q = 0; q < 8; q++)
            for (int x = 0; x < 24; x++) t[q][x] = uint32_t(aHalftone8x8[((x & 7) << 3) + q]) * 0x01010100u;
    }
};
constexpr Thresholds kThresholds{};

// A 256-entry byte table in four registers, and the lookup of every byte
// of a register: two two-register permutes on the index's low seven bits,
// chosen by its high bit.
struct Table {
    __m512i r[4];
    KMX_AVX512 explicit Table(const uint8_t* t) {
        for (int k = 0; k < 4; k++) r[k] = _mm512_loadu_si512(t + 64 * k);
    }
    KMX_AVX512 __m512i operator()(__m512i i) const {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(i), _mm512_permutex2var_epi8(r[0], i, r[1]),
                                      _mm512_permutex2var_epi8(r[2], i, r[3]));
    }
};

// Lane k of a pass is the pixel at column x + k. Its texel is read as the
// 32-bit word from one byte before the texel: bytes 1, 2, 3 are its blue,
// green and red, and the read ends at the texel's last byte (a map's pixels
// follow their header, so the byte before the first texel is readable).
// The coordinates are stepped in 64 bits, as the members step them, eight
// lanes a register; outside the map (checked spans) a lane reads nothing.
struct Texels {
    __m512i x0, x1, y0, y1;             // accumulators of lanes 0..7 and 8..15
    __m512i xstep, ystep;               // their advance by one pass
    const int32_t* api;
    uint8_t* const* ap;
    // The lanes' starts v + k * inc made in registers, k * inc as the sum
    // of inc, 2 inc and 4 inc under the masks of k's bits: a start written
    // through memory in parts and read back whole waits for the stores
    // (compilers split a multiply of a constant vector that way).
    static KMX_AVX512 __m512i lanes(int64_t v, int64_t inc) {
        const __m512i i = _mm512_set1_epi64(inc);
        __m512i r = _mm512_mask_add_epi64(_mm512_set1_epi64(v), 0xaa, _mm512_set1_epi64(v), i);
        r = _mm512_mask_add_epi64(r, 0xcc, r, _mm512_add_epi64(i, i));
        return _mm512_mask_add_epi64(r, 0xf0, r, _mm512_slli_epi64(i, 2));
    }
    KMX_AVX512 explicit Texels(const WideSpan& s) : api(s.api), ap(s.ap) {
        x0 = lanes(s.tx, s.txinc), y0 = lanes(s.ty, s.tyinc);
        x1 = lanes(s.tx + 8 * s.txinc, s.txinc), y1 = lanes(s.ty + 8 * s.tyinc, s.tyinc);
        xstep = _mm512_set1_epi64(16 * s.txinc), ystep = _mm512_set1_epi64(16 * s.tyinc);
    }
    // The texel words of the pass's live lanes (0 elsewhere), then the
    // advance; in: the live lanes whose coordinates address the map.
    template <bool Checked>
    KMX_AVX512 __m512i next(__mmask16 live, __mmask16& in) {
        const __m512i last = _mm512_set1_epi64(16383);
        const __m512i u0 = _mm512_srai_epi64(x0, 16), u1 = _mm512_srai_epi64(x1, 16);
        const __m512i v0 = _mm512_srai_epi64(y0, 16), v1 = _mm512_srai_epi64(y1, 16);
        in = live;
        if constexpr (Checked) {
            const __mmask8 i0 = _mm512_cmple_epu64_mask(u0, last) & _mm512_cmple_epu64_mask(v0, last);
            const __mmask8 i1 = _mm512_cmple_epu64_mask(u1, last) & _mm512_cmple_epu64_mask(v1, last);
            in &= __mmask16(i0 | (unsigned(i1) << 8));
        }
        const __m512i u = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(u0)),
                                             _mm512_cvtepi64_epi32(u1), 1);
        const __m512i col = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, u, api, 4);
        const __mmask8 in0 = __mmask8(in), in1 = __mmask8(in >> 8);
        const __m512i row0 =
            _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), in0, _mm512_cvtepi64_epi32(v0), ap, 8);
        const __m512i row1 =
            _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), in1, _mm512_cvtepi64_epi32(v1), ap, 8);
        const __m512i before = _mm512_set1_epi64(-1);
        const __m512i a0 = _mm512_add_epi64(
            _mm512_add_epi64(row0, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(col))), before);
        const __m512i a1 = _mm512_add_epi64(
            _mm512_add_epi64(row1, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(col, 1))), before);
        const __m256i t0 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), in0, a0, nullptr, 1);
        const __m256i t1 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), in1, a1, nullptr, 1);
        x0 = _mm512_add_epi64(x0, xstep), x1 = _mm512_add_epi64(x1, xstep);
        y0 = _mm512_add_epi64(y0, ystep), y1 = _mm512_add_epi64(y1, ystep);
        return _mm512_inserti64x4(_mm512_castsi256_si512(t0), t1, 1);
    }
};

// The dither of sixteen lanes of channel words (bytes 1, 2, 3: blue, green,
// red, byte 0 ignored) of row phase q from a column of phase k on: the
// sixteen palette bytes.
struct Dither16 {
    Table level_div, level_mod, pal;
    __m512i thr;
    KMX_AVX512 Dither16(unsigned shift, int q, int k)
        : level_div(kLevels.div[shift < 8 ? shift : 8]), level_mod(kLevels.mod[shift < 8 ? shift : 8]),
          pal(kPalette.t), thr(_mm512_loadu_si512(kThresholds.t[q] + k)) {}
    KMX_AVX512 __m128i operator()(__m512i c) const {
        // Level weights: nothing for byte 0, then 36 (blue), 6 (green), 1 (red).
        const __m512i weights = _mm512_set1_epi32(0x01062400);
        const __m512i d = level_div(c), m = level_mod(c);
        const __m512i lev = _mm512_mask_add_epi8(d, _mm512_cmpgt_epu8_mask(m, thr), d, _mm512_set1_epi8(1));
        const __m512i cube = _mm512_madd_epi16(_mm512_maddubs_epi16(lev, weights), _mm512_set1_epi16(1));
        return _mm512_cvtepi32_epi8(pal(cube));
    }
};

inline __mmask16 livelanes(int left) { return left >= 16 ? __mmask16(0xffff) : __mmask16((1u << left) - 1); }

// A flat span: the texel's channels through the map (if any) and the
// shift; outside the map the outside byte of the column.
template <bool Checked, bool Mapped>
KMX_AVX512 void flat_span(const WideSpan& s) {
    const Dither16 dither(s.shift, s.q, s.xl & 7);
    const Table chan(Mapped ? s.map : kPalette.t);
    __m128i outside = _mm_setzero_si128();
    if constexpr (Checked) {
        // Lane k takes the byte of column phase (xl + k) & 7.
        const __m128i phase = _mm_and_si128(
            _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm_set1_epi8(char(s.xl & 7))),
            _mm_set1_epi8(7));
        outside = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.outside)), phase);
    }
    Texels tex(s);
    for (int x = s.xl; x <= s.xr; x += 16) {
        const __mmask16 live = livelanes(s.xr - x + 1);
        __mmask16 in;
        __m512i c = tex.next<Checked>(live, in);
        if constexpr (Mapped) c = chan(c);
        __m128i bytes = dither(c);
        if constexpr (Checked) bytes = _mm_mask_blend_epi8(in, outside, bytes);
        _mm_mask_storeu_epi8(s.p + x, live, bytes);
    }
}

// s08100's span. The shade of a lane is its accumulator's integer part,
// monotone along the span: a pass whose shades take a few values looks each
// channel up in the 256-byte table of each value (held in registers, as
// the other tables), one that takes more gathers its channels one by one
// from the aligned words that hold them.
template <bool Checked>
KMX_AVX512 void shaded_span(const WideShadedSpan& ss) {
    const WideSpan& s = ss.s;
    const Dither16 dither(0, s.q, s.xl & 7);
    const __m512i colour =
        _mm512_set1_epi32(int32_t((uint32_t(ss.red) << 24) | (uint32_t(ss.green) << 16) | (uint32_t(ss.blue) << 8)));
    // The lanes' shades made as Texels makes the coordinates.
    const __m512i ni = _mm512_set1_epi32(ss.ninc);
    __m512i nacc = _mm512_mask_add_epi32(_mm512_set1_epi32(ss.n), 0xaaaa, _mm512_set1_epi32(ss.n), ni);
    nacc = _mm512_mask_add_epi32(nacc, 0xcccc, nacc, _mm512_slli_epi32(ni, 1));
    nacc = _mm512_mask_add_epi32(nacc, 0xf0f0, nacc, _mm512_slli_epi32(ni, 2));
    nacc = _mm512_mask_add_epi32(nacc, 0xff00, nacc, _mm512_slli_epi32(ni, 3));
    const __m512i nstep = _mm512_set1_epi32(16 * ss.ninc);
    const uint8_t* shades = &ss.shades[0][0];
    const __m512i bytemask = _mm512_set1_epi32(0xff), wordbase = _mm512_set1_epi32(~3);
    Texels tex(s);
    for (int x = s.xl; x <= s.xr; x += 16) {
        const int left = s.xr - x + 1;
        const __mmask16 live = livelanes(left);
        __mmask16 in;
        __m512i c = tex.next<Checked>(live, in);
        if constexpr (Checked) c = _mm512_mask_mov_epi32(colour, in, c);
        const __m512i n = _mm512_srai_epi32(nacc, 16);
        const int i = x - s.xl;
        const int first = (ss.n + i * ss.ninc) >> 16;
        const int last = (ss.n + (i + (left < 16 ? left : 16) - 1) * ss.ninc) >> 16;
        const int lo = first < last ? first : last, hi = first < last ? last : first;
        __m512i l;
        if (hi - lo < 4) {
            l = Table(shades + 256 * lo)(c);
            for (int v = lo + 1; v <= hi; v++)
                l = _mm512_mask_mov_epi32(l, _mm512_cmpeq_epi32_mask(n, _mm512_set1_epi32(v)),
                                          Table(shades + 256 * v)(c));
        } else {
            l = _mm512_setzero_si512();
            const __m512i row = _mm512_slli_epi32(n, 8);
            for (int k = 1; k <= 3; k++) {
                const __m512i at = _mm512_add_epi32(row, _mm512_and_si512(_mm512_srli_epi32(c, 8 * k), bytemask));
                const __m512i w = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live,
                                                              _mm512_and_si512(at, wordbase), shades, 1);
                const __m512i b = _mm512_and_si512(
                    _mm512_srlv_epi32(w, _mm512_slli_epi32(_mm512_andnot_si512(wordbase, at), 3)), bytemask);
                l = _mm512_or_si512(l, _mm512_slli_epi32(b, 8 * k));
            }
        }
        _mm_mask_storeu_epi8(s.p + x, live, dither(l));
        nacc = _mm512_add_epi32(nacc, nstep);
    }
}

bool has_avx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vbmi");
    }();
    return has;
}

#endif

}  // namespace

bool span_path_available(SpanPath path) {
    if (path == SpanPath::Portable) return true;
#ifdef KMX_WIDE_AVX512
    if (path == SpanPath::Avx512) return has_avx512();
#endif
    return false;
}

std::atomic<bool> wide_spans{false};

void use_span_path(SpanPath path) {
    wide_spans.store(path != SpanPath::Portable && span_path_available(path), std::memory_order_relaxed);
}

SpanPath span_path() {
    return wide_spans.load(std::memory_order_relaxed) ? SpanPath::Avx512 : SpanPath::Portable;
}

void wide_flat(const WideSpan& s) {
#ifdef KMX_WIDE_AVX512
    if (s.outside)
        s.map ? flat_span<true, true>(s) : flat_span<true, false>(s);
    else
        s.map ? flat_span<false, true>(s) : flat_span<false, false>(s);
#else
    (void)s;
#endif
}

void wide_shaded(const WideShadedSpan& s) {
#ifdef KMX_WIDE_AVX512
    s.checked ? shaded_span<true>(s) : shaded_span<false>(s);
#else
    (void)s;
#endif
}

}  // namespace kmx::scan
