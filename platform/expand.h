// expand.h -- palette indices to 32-bit pixels: the desktop's present turns
// every changed byte of a window's screen into its pixel value through the
// 256 values of the system palette in the screen's format.
#pragma once
#include <cstdint>
#include <vector>

namespace kmx::plat {

// The ways of doing it; each gives the same pixels. Portable runs anywhere;
// Avx512Vbmi needs those instructions (x86-64, checked when the program runs).
enum class ExpandPath {
    Portable,                           // pair lookups: two indices to two values in one read
    Avx512Vbmi,                         // the values as four byte planes in registers, 64 indices per step
};

class PixelExpander {
public:
    // By the given path, or the fastest this processor has; a path it does
    // not have falls back to Portable.
    PixelExpander() : PixelExpander(best_path()) {}
    explicit PixelExpander(ExpandPath path);
    static bool available(ExpandPath path);
    static ExpandPath best_path();
    ExpandPath path() const { return path_; }

    // The values the indices stand for; the tables are made again only when
    // they differ from the last ones.
    void set(const uint32_t values[256]);
    // dst[i] = values[src[i]] for i < n.
    void expand(const uint8_t* src, uint32_t* dst, int n) const;

private:
    ExpandPath path_;
    bool made_ = false;                 // set() has made the tables
    uint32_t values_[256] = {};
    // Portable: two indices at once (the first in the low byte) to their two
    // values, the first at the lower address (512 KiB).
    std::vector<uint64_t> pairs_;
    // Avx512Vbmi: planes_[k][i] is byte k (0 = lowest) of values_[i].
    alignas(64) uint8_t planes_[4][256] = {};
};

}  // namespace kmx::plat
