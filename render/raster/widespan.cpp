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
// lanes a register; outside the map (checked spans) a lane reads nothing and
// takes the outside byte of its column.
template <bool Checked, bool Mapped>
KMX_AVX512 void flat_span(const WideSpan& s) {
    const Table level_div(kLevels.div[s.shift < 8 ? s.shift : 8]);
    const Table level_mod(kLevels.mod[s.shift < 8 ? s.shift : 8]);
    const Table pal(kPalette.t);
    const Table chan(Mapped ? s.map : kPalette.t);
    const __m512i thr = _mm512_loadu_si512(kThresholds.t[s.q] + (s.xl & 7));
    // Level weights: nothing for byte 0, then 36 (blue), 6 (green), 1 (red).
    const __m512i weights = _mm512_set1_epi32(0x01062400);
    const __m512i one8 = _mm512_set1_epi8(1), one16 = _mm512_set1_epi16(1);
    const __m512i last = _mm512_set1_epi64(16383);
    __m128i outside = _mm_setzero_si128();
    if constexpr (Checked) {
        alignas(16) uint8_t o[16];
        for (int k = 0; k < 16; k++) o[k] = s.outside[(s.xl + k) & 7];
        outside = _mm_load_si128(reinterpret_cast<const __m128i*>(o));
    }
    alignas(64) int64_t lx[8], ly[8];
    for (int k = 0; k < 8; k++) lx[k] = s.tx + k * s.txinc, ly[k] = s.ty + k * s.tyinc;
    __m512i x0 = _mm512_load_si512(lx), y0 = _mm512_load_si512(ly);
    __m512i x1 = _mm512_add_epi64(x0, _mm512_set1_epi64(8 * s.txinc));
    __m512i y1 = _mm512_add_epi64(y0, _mm512_set1_epi64(8 * s.tyinc));
    const __m512i xstep = _mm512_set1_epi64(16 * s.txinc), ystep = _mm512_set1_epi64(16 * s.tyinc);
    const __m512i before = _mm512_set1_epi64(-1);
    for (int x = s.xl; x <= s.xr; x += 16) {
        const int left = s.xr - x + 1;
        const __mmask16 live = left >= 16 ? __mmask16(0xffff) : __mmask16((1u << left) - 1);
        const __m512i u0 = _mm512_srai_epi64(x0, 16), u1 = _mm512_srai_epi64(x1, 16);
        const __m512i v0 = _mm512_srai_epi64(y0, 16), v1 = _mm512_srai_epi64(y1, 16);
        __mmask16 in = live;
        if constexpr (Checked) {
            const __mmask8 i0 = _mm512_cmple_epu64_mask(u0, last) & _mm512_cmple_epu64_mask(v0, last);
            const __mmask8 i1 = _mm512_cmple_epu64_mask(u1, last) & _mm512_cmple_epu64_mask(v1, last);
            in &= __mmask16(i0 | (unsigned(i1) << 8));
        }
        const __m512i u = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(u0)),
                                             _mm512_cvtepi64_epi32(u1), 1);
        const __m512i col = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, u, s.api, 4);
        const __mmask8 in0 = __mmask8(in), in1 = __mmask8(in >> 8);
        const __m512i row0 =
            _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), in0, _mm512_cvtepi64_epi32(v0), s.ap, 8);
        const __m512i row1 =
            _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), in1, _mm512_cvtepi64_epi32(v1), s.ap, 8);
        const __m512i a0 = _mm512_add_epi64(
            _mm512_add_epi64(row0, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(col))), before);
        const __m512i a1 = _mm512_add_epi64(
            _mm512_add_epi64(row1, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(col, 1))), before);
        const __m256i t0 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), in0, a0, nullptr, 1);
        const __m256i t1 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), in1, a1, nullptr, 1);
        __m512i c = _mm512_inserti64x4(_mm512_castsi256_si512(t0), t1, 1);
        if constexpr (Mapped) c = chan(c);
        const __m512i d = level_div(c), m = level_mod(c);
        const __m512i lev = _mm512_mask_add_epi8(d, _mm512_cmpgt_epu8_mask(m, thr), d, one8);
        const __m512i cube = _mm512_madd_epi16(_mm512_maddubs_epi16(lev, weights), one16);
        __m128i bytes = _mm512_cvtepi32_epi8(pal(cube));
        if constexpr (Checked) bytes = _mm_mask_blend_epi8(in, outside, bytes);
        _mm_mask_storeu_epi8(s.p + x, live, bytes);
        x0 = _mm512_add_epi64(x0, xstep), x1 = _mm512_add_epi64(x1, xstep);
        y0 = _mm512_add_epi64(y0, ystep), y1 = _mm512_add_epi64(y1, ystep);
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

SpanPath best_span_path() {
    return span_path_available(SpanPath::Avx512) ? SpanPath::Avx512 : SpanPath::Portable;
}

std::atomic<bool> wide_spans{best_span_path() != SpanPath::Portable};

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

}  // namespace kmx::scan
