// expand.h -- palette indices to 32-bit pixels: the desktop's present turns
// every changed byte of a window's screen into its pixel value through the
// 256 values of the system palette in the screen's format.
#pragma once
#include <cstdint>
#include <vector>

namespace kmx::plat {

class PixelExpander {
public:
    // The values the indices stand for; the tables are made again only
    // when they differ from the last ones.
    void set(const uint32_t values[256]);
    // dst[i] = values[src[i]] for i < n.
    void expand(const uint8_t* src, uint32_t* dst, int n) const;

private:
    uint32_t values_[256] = {};
    // Two indices at once (the first in the low byte) to their two values,
    // the first at the lower address: half the lookups of one per pixel.
    std::vector<uint64_t> pairs_;
};

}  // namespace kmx::plat
