// convert.cpp -- the pixels of every stored form the loader accepts (1, 4
// and 8 bits through the colour table, RLE4 and RLE8, 16 and 32 bits through
// bit fields, top-down rows) turned into plain 24-bit bottom-up rows.
//
// The header has been checked: every size here fits kDibMaxImageBytes, and
// every read of the data stays inside the bytes it holds.
#include <cstdlib>
#include <cstring>

#include "dib/load.h"

namespace kmx::dibload {

namespace {

// One channel of a bit-field pixel: the mask's bits, scaled to 0..255.
struct Channel {
    uint32_t mask = 0, shift = 0, max = 0;
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!(m & 1)) m >>= 1, shift++;
        max = m;
    }
    uint8_t operator()(uint32_t px) const {
        if (!max) return 0;
        uint64_t v = (px & mask) >> shift;
        return uint8_t((v * 255 + max / 2) / max);
    }
};

// Writes palette entry idx as pixel x of a 24-bit row; an index beyond the
// table leaves the pixel black.
inline void put_entry(uint8_t* row, int64_t x, const uint8_t* table, uint32_t n, uint32_t idx) {
    if (idx >= n) return;
    const uint8_t* e = table + 4 * idx;
    uint8_t* d = row + 3 * x;
    d[0] = e[0], d[1] = e[1], d[2] = e[2];
}

void decode_rle(const BITMAPINFOHEADER* bi, const uint8_t* table, const uint8_t* s, size_t len,
                uint8_t* pix, uint64_t out_row) {
    const bool rle8 = bi->biCompression == kBiRle8;
    const int64_t w = bi->biWidth, h = bi->biHeight;  // RLE rows are always bottom-up
    const uint32_t n = bi->biClrUsed;
    int64_t x = 0, y = 0;
    auto put = [&](uint32_t idx) {
        if (x < w) put_entry(pix + uint64_t(y) * out_row, x, table, n, idx);
        x++;
    };
    size_t i = 0;
    // Every pass consumes at least two bytes, so a hostile stream ends.
    while (i + 2 <= len && y < h) {
        uint32_t c = s[i], v = s[i + 1];
        i += 2;
        if (c) {  // a run of c pixels
            for (uint32_t k = 0; k < c && x < w; k++) put(rle8 ? v : (k & 1) ? v & 15 : v >> 4);
        } else if (v == 0) {  // end of row
            x = 0, y++;
        } else if (v == 1) {  // end of bitmap
            break;
        } else if (v == 2) {  // move right and up
            if (i + 2 > len) break;
            x += s[i], y += s[i + 1];
            i += 2;
        } else {  // v literal pixels, padded to a 16-bit boundary
            uint64_t nbytes = rle8 ? v : (v + 1) / 2;
            for (uint32_t k = 0; k < v && x < w; k++) {
                size_t at = i + (rle8 ? k : k / 2);
                if (at >= len) break;
                put(rle8 ? s[at] : (k & 1) ? s[at] & 15 : s[at] >> 4);
            }
            i += (nbytes + 1) & ~uint64_t(1);
        }
    }
}

// Converts npx pixels of one stored row to 3-byte blue, green, red.
void convert_row(const BITMAPINFOHEADER* bi, const uint8_t* table, const uint8_t* s, int64_t npx,
                 uint8_t* d, const Channel ch[3], bool plain32) {
    const uint32_t bits = bi->biBitCount, n = bi->biClrUsed;
    switch (bits) {
    case 8:
        for (int64_t x = 0; x < npx; x++) put_entry(d, x, table, n, s[x]);
        break;
    case 1:
    case 4: {
        const uint32_t per = 8 / bits, mask = (1u << bits) - 1;
        for (int64_t x = 0; x < npx; x++) {
            uint32_t shift = 8 - bits * (uint32_t(x % per) + 1);
            put_entry(d, x, table, n, (s[x / per] >> shift) & mask);
        }
        break;
    }
    case 16:
        for (int64_t x = 0; x < npx; x++) {
            uint32_t px = uint32_t(s[2 * x]) | uint32_t(s[2 * x + 1]) << 8;
            d[3 * x] = ch[2](px), d[3 * x + 1] = ch[1](px), d[3 * x + 2] = ch[0](px);
        }
        break;
    case 24:
        std::memcpy(d, s, size_t(3 * npx));
        break;
    case 32:
        for (int64_t x = 0; x < npx; x++) {
            const uint8_t* p = s + 4 * x;
            if (plain32) {
                d[3 * x] = p[0], d[3 * x + 1] = p[1], d[3 * x + 2] = p[2];
            } else {
                uint32_t px = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24;
                d[3 * x] = ch[2](px), d[3 * x + 1] = ch[1](px), d[3 * x + 2] = ch[0](px);
            }
        }
        break;
    }
}

}  // namespace

BITMAPINFOHEADER* convert(const BITMAPINFOHEADER* bi, ByteReader& rd) {
    const int64_t w = bi->biWidth;
    const int64_t h = bi->biHeight < 0 ? -int64_t(bi->biHeight) : bi->biHeight;
    const bool top_down = bi->biHeight < 0;
    const uint64_t out_row = row_bytes(24, uint64_t(w));
    const uint64_t out_size = out_row * uint64_t(h);  // <= kDibMaxImageBytes, checked on reading

    auto* out = static_cast<BITMAPINFOHEADER*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + out_size));
    if (!out) return fail(rd, ByteReader::kNoOffset, "out of memory");
    *out = BITMAPINFOHEADER{40,     int32_t(w), int32_t(h), 1, 24, kBiRgb, uint32_t(out_size),
                            bi->biXPelsPerMeter, bi->biYPelsPerMeter, 0, 0};
    uint8_t* pix = reinterpret_cast<uint8_t*>(out + 1);
    const uint8_t* table = reinterpret_cast<const uint8_t*>(bi + 1);
    const uint8_t* src = rd.cursor();
    const size_t avail = rd.remaining() < bi->biSizeImage ? rd.remaining() : bi->biSizeImage;

    if (bi->biCompression == kBiRle8 || bi->biCompression == kBiRle4) {
        decode_rle(bi, table, src, avail, pix, out_row);
        return out;
    }

    uint32_t masks[3];
    if (bi->biCompression == kBiBitfields)
        std::memcpy(masks, table, sizeof masks);
    else if (bi->biBitCount == 16)
        masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
    else
        masks[0] = 0xff0000, masks[1] = 0x00ff00, masks[2] = 0x0000ff;
    const Channel ch[3] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2])};
    const bool plain32 = masks[0] == 0xff0000 && masks[1] == 0xff00 && masks[2] == 0xff;

    const uint64_t src_row = row_bytes(bi->biBitCount, uint64_t(w));
    for (int64_t r = 0; r < h; r++) {
        uint64_t off = uint64_t(r) * src_row;
        if (off >= avail) break;  // the file is short: the rest stays zero
        uint64_t have = avail - off < src_row ? avail - off : src_row;
        int64_t npx = int64_t(have * 8 / bi->biBitCount);
        if (npx > w) npx = w;
        uint8_t* d = pix + uint64_t(top_down ? h - 1 - r : r) * out_row;
        convert_row(bi, table, src + off, npx, d, ch, plain32);
    }
    return out;
}

}  // namespace kmx::dibload
