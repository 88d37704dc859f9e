// expand.cpp -- see expand.h.
#include "platform/expand.h"

#include <bit>
#include <cstring>

namespace kmx::plat {

void PixelExpander::set(const uint32_t values[256]) {
    if (!pairs_.empty() && std::memcmp(values, values_, sizeof values_) == 0) return;
    std::memcpy(values_, values, sizeof values_);
    if constexpr (std::endian::native != std::endian::little) return;
    // 512 KiB, made once per palette: a frame at 1920 x 1080 expands two
    // million indices.
    pairs_.resize(size_t(1) << 16);
    for (int hi = 0; hi < 256; hi++)
        for (int lo = 0; lo < 256; lo++) pairs_[size_t(hi << 8 | lo)] = values[lo] | uint64_t(values[hi]) << 32;
}

// Scalar on purpose: gathers and the compiler's own vectorising of the
// lookups measured slower here than four pair lookups per eight indices.
__attribute__((optimize("no-tree-vectorize"))) void PixelExpander::expand(const uint8_t* src, uint32_t* dst,
                                                                         int n) const {
    int x = 0;
    if (!pairs_.empty()) {
        const uint64_t* p = pairs_.data();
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
    for (; x < n; x++) dst[x] = values_[src[x]];
}

}  // namespace kmx::plat
