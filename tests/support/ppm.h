// ppm.h -- a binary PPM (P6, 8 bits per channel) read whole, as ImageMagick's
// import writes a screenshot, for the tests that look at what a window shows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kmx::test {

struct Ppm {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;           // top row first, red, green, blue
    uint32_t at(int x, int y) const {   // 0xRRGGBB
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// False for anything but a whole P6 picture of maxval 255.
inline bool read_ppm(const std::string& path, Ppm& out) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> out.w >> out.h >> maxval;
    f.get();
    if (magic != "P6" || maxval != 255 || out.w <= 0 || out.h <= 0) return false;
    out.rgb.resize(size_t(out.w) * size_t(out.h) * 3);
    f.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size()));
    return bool(f);
}

}  // namespace kmx::test
