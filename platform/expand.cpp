// expand.cpp -- see expand.h.
#include "platform/expand.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KMX_EXPAND_VBMI 1
#include <immintrin.h>
#endif

namespace kmx::plat {

namespace {

// Scalar on purpose: gathers and the compiler's own vectorising of the
// lookups measured slower here than four pair lookups per eight indices,
// and a 1 KiB table of single values (twice the lookups and the shifts)
// measured 2.5 times slower on a saver frame.
__attribute__((optimize("no-tree-vectorize"))) void expand_pairs(const uint64_t* p, const uint32_t* t,
                                                                 const uint8_t* src, uint32_t* dst, int n) {
    int x = 0;
    if (p) {
        for (; x + 8 <= n; x += 8) {
            uint64_t v;
            std::memcpy(&v, src + x, 8);
            const uint64_t a = p[v & 0xffff], b = p[(v >> 16) & 0xffff], c = p[(v >> 32) & 0xffff], d = p[v >> 48];
            std::memcpy(dst + x, &a, 8);
            std::memcpy(dst + x + 2, &b, 8);
            std::memcpy(dst + x + 4, &c, 8);
            std::memcpy(dst + x + 6, &d, 8);
        }
    }
    for (; x < n; x++) dst[x] = t[src[x]];
}

#ifdef KMX_EXPAND_VBMI

// Sixty-four indices per step, with no memory read but the indices. Each
// byte of the pixel values is a table of 256 bytes held in four registers,
// looked up by two two-register byte permutes (index bits 0-6) and a blend
// on bit 7. The four looked-up byte rows are then interleaved into pixels by
// unpacks, which work within 16-byte lanes; the indices are first moved into
// the order that makes the pixels come out in order (index 16k + 4L + m,
// for lane L of output register k, to byte 16L + 4k + m). The last step of
// a run shorter than 64 reads and writes under a mask: nothing past the
// run is touched (a masked-off byte cannot fault).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void expand_vbmi(const uint8_t (*planes)[256],
                                                                       const uint8_t* src, uint32_t* dst,
                                                                       int n) {
    alignas(64) uint8_t order[64];
    for (int l = 0; l < 4; l++)
        for (int k = 0; k < 4; k++)
            for (int m = 0; m < 4; m++) order[16 * l + 4 * k + m] = uint8_t(16 * k + 4 * l + m);
    const __m512i reorder = _mm512_load_si512(order);
    __m512i p[4][4];
    for (int k = 0; k < 4; k++)
        for (int q = 0; q < 4; q++) p[k][q] = _mm512_load_si512(planes[k] + 64 * q);
    // The four registers of pixels for 64 indices, in order.
    auto step = [&](__m512i indices, __m512i out[4]) __attribute__((target("avx512f,avx512bw,avx512vbmi"))) {
        // (The zero-masked form: the plain one reads an undefined register.)
        const __m512i i = _mm512_maskz_permutexvar_epi8(~__mmask64(0), reorder, indices);
        const __mmask64 high = _mm512_movepi8_mask(i);
        __m512i b[4];
        for (int k = 0; k < 4; k++)
            b[k] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(p[k][0], i, p[k][1]),
                                          _mm512_permutex2var_epi8(p[k][2], i, p[k][3]));
        const __m512i lo01 = _mm512_unpacklo_epi8(b[0], b[1]), hi01 = _mm512_unpackhi_epi8(b[0], b[1]);
        const __m512i lo23 = _mm512_unpacklo_epi8(b[2], b[3]), hi23 = _mm512_unpackhi_epi8(b[2], b[3]);
        out[0] = _mm512_unpacklo_epi16(lo01, lo23);
        out[1] = _mm512_unpackhi_epi16(lo01, lo23);
        out[2] = _mm512_unpacklo_epi16(hi01, hi23);
        out[3] = _mm512_unpackhi_epi16(hi01, hi23);
    };
    int x = 0;
    __m512i px[4];
    for (; x + 64 <= n; x += 64) {
        step(_mm512_loadu_si512(src + x), px);
        for (int k = 0; k < 4; k++) _mm512_storeu_si512(dst + x + 16 * k, px[k]);
    }
    if (x < n) {
        const __mmask64 m = (uint64_t(1) << (n - x)) - 1;     // n - x < 64
        step(_mm512_maskz_loadu_epi8(m, src + x), px);
        for (int k = 0; k < 4; k++) _mm512_mask_storeu_epi32(dst + x + 16 * k, __mmask16(m >> (16 * k)), px[k]);
    }
}

#endif

}  // namespace

bool PixelExpander::available(ExpandPath path) {
    if (path == ExpandPath::Portable) return true;
#ifdef KMX_EXPAND_VBMI
    if (path == ExpandPath::Avx512Vbmi) {
        static const bool has = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi");
        }();
        return has;
    }
#endif
    return false;
}

ExpandPath PixelExpander::best_path() {
    return available(ExpandPath::Avx512Vbmi) ? ExpandPath::Avx512Vbmi : ExpandPath::Portable;
}

PixelExpander::PixelExpander(ExpandPath path) : path_(available(path) ? path : ExpandPath::Portable) {}

void PixelExpander::set(const uint32_t values[256]) {
    if (made_ && std::memcmp(values, values_, sizeof values_) == 0) return;
    made_ = true;
    std::memcpy(values_, values, sizeof values_);
    if (path_ == ExpandPath::Avx512Vbmi) {
        for (int i = 0; i < 256; i++)
            for (int k = 0; k < 4; k++) planes_[k][i] = uint8_t(values[i] >> (8 * k));
        return;
    }
    if constexpr (std::endian::native != std::endian::little) return;
    // Made once per palette: a frame at 1920 x 1080 expands two million indices.
    pairs_.resize(size_t(1) << 16);
    for (int hi = 0; hi < 256; hi++)
        for (int lo = 0; lo < 256; lo++) pairs_[size_t(hi << 8 | lo)] = values[lo] | uint64_t(values[hi]) << 32;
}

void PixelExpander::expand(const uint8_t* src, uint32_t* dst, int n) const {
    if (n <= 0) return;
#ifdef KMX_EXPAND_VBMI
    if (path_ == ExpandPath::Avx512Vbmi) {
        expand_vbmi(planes_, src, dst, n);
        return;
    }
#endif
    expand_pairs(pairs_.empty() ? nullptr : pairs_.data(), values_, src, dst, n);
}

}  // namespace kmx::plat
