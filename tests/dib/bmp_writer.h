// bmp_writer.h -- writes small BMP files for the loader's tests and benches.
//
// Fields are written as given, so a test can describe a malformed file as
// easily as a good one; only the sizes left at their "auto" values are
// worked out.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace kmx::test {

struct BmpFile {
    bool file_header = true;
    uint32_t header_size = 40;          // 12 (OS/2), 40, 52, 56, 108, 124
    int32_t width = 1, height = 1;
    uint16_t planes = 1, bits = 24;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    uint32_t clr_used = 0, clr_important = 0;
    std::vector<uint32_t> masks;        // in the header (size >= 52) or right after it
    std::vector<uint8_t> palette;       // 4 bytes an entry (blue, green, red, 0); 3 written for OS/2
    std::vector<uint8_t> gap;           // bytes between the table and the pixels
    std::vector<uint8_t> pixels;        // stored pixel bytes, as the file holds them
};

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
// Overwrites 4 bytes at off.
inline void poke32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> write_bmp(const BmpFile& f) {
    std::vector<uint8_t> info;
    put32(info, f.header_size);
    if (f.header_size == 12) {
        put16(info, uint32_t(f.width));
        put16(info, uint32_t(f.height));
        put16(info, f.planes);
        put16(info, f.bits);
        for (size_t i = 0; i + 4 <= f.palette.size(); i += 4)
            info.insert(info.end(), f.palette.begin() + i, f.palette.begin() + i + 3);
    } else {
        put32(info, uint32_t(f.width));
        put32(info, uint32_t(f.height));
        put16(info, f.planes);
        put16(info, f.bits);
        put32(info, f.compression);
        put32(info, f.size_image);
        put32(info, 2835);
        put32(info, 2835);
        put32(info, f.clr_used);
        put32(info, f.clr_important);
        if (f.header_size == 40) {
            for (uint32_t m : f.masks) put32(info, m);
        } else {
            for (size_t i = 0; info.size() < f.header_size; i++) put32(info, i < f.masks.size() ? f.masks[i] : 0);
            info.resize(f.header_size);
        }
        info.insert(info.end(), f.palette.begin(), f.palette.end());
    }
    info.insert(info.end(), f.gap.begin(), f.gap.end());

    std::vector<uint8_t> out;
    if (f.file_header) {
        uint32_t off = 14 + uint32_t(info.size());
        out.push_back('B');
        out.push_back('M');
        put32(out, off + uint32_t(f.pixels.size()));
        put32(out, 0);
        put32(out, off);
    }
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), f.pixels.begin(), f.pixels.end());
    return out;
}

// Stored rows of a bitmap, each padded to 4 bytes: rows[r] has the row's
// pixel bytes (packed for bits < 8) without padding.
inline std::vector<uint8_t> pad_rows(const std::vector<std::vector<uint8_t>>& rows, size_t row_size) {
    std::vector<uint8_t> out;
    for (const auto& r : rows) {
        out.insert(out.end(), r.begin(), r.end());
        out.resize(out.size() + row_size - r.size(), 0);
    }
    return out;
}

}  // namespace kmx::test
