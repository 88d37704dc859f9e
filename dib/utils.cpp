// utils.cpp -- reading BMP data into packed bitmaps, and empty bitmaps.
//
// The loader trusts no field of a file: every size is formed in 64 bits and
// checked against kDibMaxImageBytes and against the bytes the data holds
// before anything is allocated; every read goes through a ByteReader.
#include "dib/utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dib/reader.h"
#include "io/read.h"

namespace kmx {

namespace {

std::string g_last_error;

constexpr uint32_t kBiJpeg = 4, kBiPng = 5, kBiAlphaBitfields = 6;
constexpr uint32_t kMaxColours = 256;

uint64_t row_bytes(uint64_t bits, uint64_t width) { return (bits * width + 31) / 32 * 4; }

std::string fmt(const char* f, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

BITMAPINFOHEADER* fail(ByteReader& rd, size_t at, std::string reason) {
    rd.fail_at(at, std::move(reason));
    g_last_error = rd.message();
    return nullptr;
}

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

// Builds the plain 24-bit bottom-up block from the header block bi and the
// pixel data at rd's cursor (bi->biSizeImage bytes of it at most).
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

}  // namespace

BITMAPINFOHEADER* DibReadBitmapInfo(ByteReader& rd) {
    if (!rd.ok()) {
        g_last_error = rd.message();
        return nullptr;
    }
    const size_t start = rd.offset();

    // The file header is optional: a packed bitmap may start at its
    // information header, its pixels then following the colour table.
    uint64_t pixel_offset = 0;
    size_t offset_at = 0;
    if (rd.remaining() >= 2 && rd.cursor()[0] == 'B' && rd.cursor()[1] == 'M') {
        if (!rd.need(14, "file header truncated")) return fail(rd, rd.offset(), rd.reason());
        rd.skip(10);
        offset_at = rd.offset();
        pixel_offset = rd.u32();
    }

    const size_t hdr = rd.offset();
    if (!rd.need(4, "information header truncated")) return fail(rd, hdr, rd.reason());
    const uint32_t size = rd.u32();
    if (size != 12 && size < 40) return fail(rd, hdr, fmt("header size %u not supported", size));
    if (!rd.need(uint64_t(size) - 4, "information header truncated")) return fail(rd, hdr, rd.reason());

    BITMAPINFOHEADER h{};
    h.biSize = 40;
    uint32_t masks[3] = {};
    size_t at_width, at_height, at_bits, at_compression = hdr, at_size_image = hdr, at_clr = hdr;
    const bool core = size == 12;
    if (core) {  // OS/2: 16-bit unsigned sizes, no compression, 3-byte colours
        at_width = hdr + 4, at_height = hdr + 6, at_bits = hdr + 10;
        h.biWidth = rd.u16();
        h.biHeight = rd.u16();
        h.biPlanes = rd.u16();
        h.biBitCount = rd.u16();
    } else {
        at_width = hdr + 4, at_height = hdr + 8, at_bits = hdr + 14;
        at_compression = hdr + 16, at_size_image = hdr + 20, at_clr = hdr + 32;
        h.biWidth = rd.i32();
        h.biHeight = rd.i32();
        h.biPlanes = rd.u16();
        h.biBitCount = rd.u16();
        h.biCompression = rd.u32();
        h.biSizeImage = rd.u32();
        h.biXPelsPerMeter = rd.i32();
        h.biYPelsPerMeter = rd.i32();
        h.biClrUsed = rd.u32();
        h.biClrImportant = rd.u32();
        if (size >= 52)  // later versions hold the masks in the header
            for (uint32_t& m : masks) m = rd.u32();
        rd.seek(hdr + uint64_t(size));
    }

    const int64_t width = h.biWidth;
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    const uint32_t bits = h.biBitCount;
    if (width <= 0) return fail(rd, at_width, fmt("width %d not positive", h.biWidth));
    if (height == 0) return fail(rd, at_height, "height 0");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(rd, at_bits, fmt("bit count %u not supported", bits));

    switch (h.biCompression) {
    case kBiRgb:
        break;
    case kBiRle8:
    case kBiRle4:
        if (bits != (h.biCompression == kBiRle8 ? 8u : 4u))
            return fail(rd, at_compression,
                        fmt("RLE%u with %u bits per pixel", h.biCompression == kBiRle8 ? 8 : 4, bits));
        if (h.biHeight < 0) return fail(rd, at_height, "top-down RLE bitmap");
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (size == 64) return fail(rd, at_compression, "OS/2 Huffman compression not supported");
        if (bits != 16 && bits != 32)
            return fail(rd, at_compression, fmt("bit fields with %u bits per pixel", bits));
        break;
    case kBiJpeg:
        return fail(rd, at_compression, "JPEG compression not supported");
    case kBiPng:
        return fail(rd, at_compression, "PNG compression not supported");
    default:
        return fail(rd, at_compression, fmt("compression %u not supported", h.biCompression));
    }

    // Both the stored rows and their 24-bit form must fit the limit; with
    // each side below it the products cannot wrap in 64 bits.
    const uint64_t src_rows = row_bytes(bits, uint64_t(width)) * uint64_t(height);
    const uint64_t out_rows = row_bytes(24, uint64_t(width)) * uint64_t(height);
    if (uint64_t(width) > kDibMaxImageBytes || uint64_t(height) > kDibMaxImageBytes ||
        src_rows > kDibMaxImageBytes || out_rows > kDibMaxImageBytes)
        return fail(rd, at_width, fmt("image too large: %lld x %lld at %u bits", (long long)width,
                                      (long long)height, bits));

    if (h.biClrUsed > kMaxColours)
        return fail(rd, at_clr, fmt("colour count %u above 256", h.biClrUsed));
    uint32_t n = h.biClrUsed;
    if (n == 0 && bits <= 8) n = 1u << bits;
    h.biClrUsed = n;

    const bool bitfields = h.biCompression == kBiBitfields || h.biCompression == kBiAlphaBitfields;
    if (bitfields) {
        if (size < 52) {  // a 40-byte header is followed by the masks
            uint32_t count = h.biCompression == kBiAlphaBitfields ? 4 : 3;
            if (!rd.need(4 * count, "bit-field masks truncated")) return fail(rd, rd.offset(), rd.reason());
            for (uint32_t& m : masks) m = rd.u32();
            if (count == 4) rd.skip(4);
        }
        h.biCompression = kBiBitfields;
    }

    const uint32_t entry = core ? 3 : 4;
    const size_t table_at = rd.offset();
    if (!rd.need(uint64_t(n) * entry, "colour table truncated")) return fail(rd, table_at, rd.reason());
    // A bit-field block keeps its masks where the table would be; the table
    // of such a file only advises, and is skipped.
    const size_t table_bytes = bitfields ? sizeof masks : 4 * size_t(n);
    auto* bi = static_cast<BITMAPINFOHEADER*>(std::malloc(sizeof(BITMAPINFOHEADER) + table_bytes));
    if (!bi) return fail(rd, ByteReader::kNoOffset, "out of memory");
    uint8_t* table = reinterpret_cast<uint8_t*>(bi + 1);
    if (bitfields) {
        h.biClrUsed = 0;
        std::memcpy(table, masks, sizeof masks);
        rd.skip(uint64_t(n) * entry);
    } else {
        for (uint32_t i = 0; i < n; i++) {
            table[4 * i] = rd.u8();
            table[4 * i + 1] = rd.u8();
            table[4 * i + 2] = rd.u8();
            table[4 * i + 3] = core ? 0 : rd.u8();
        }
    }

    if (pixel_offset != 0) {
        if (pixel_offset > rd.size() - start) {
            std::free(bi);
            return fail(rd, offset_at, fmt("pixel offset %llu beyond the end of the data (%llu bytes)",
                                           (unsigned long long)pixel_offset,
                                           (unsigned long long)(rd.size() - start)));
        }
        rd.seek(start + pixel_offset);
    }

    const uint64_t avail = rd.remaining();
    if (h.biCompression == kBiRle8 || h.biCompression == kBiRle4) {
        if (h.biSizeImage == 0 || h.biSizeImage > avail) h.biSizeImage = uint32_t(avail < UINT32_MAX ? avail : UINT32_MAX);
    } else if (h.biSizeImage == 0) {
        h.biSizeImage = uint32_t(src_rows);
    } else if (h.biSizeImage < src_rows) {
        std::free(bi);
        return fail(rd, at_size_image,
                    fmt("image size %u smaller than the %llu bytes of %lld rows", h.biSizeImage,
                        (unsigned long long)src_rows, (long long)height));
    } else if (h.biSizeImage > src_rows && h.biSizeImage > avail) {
        // More than the rows need and more than the file holds: keep what is there.
        h.biSizeImage = uint32_t(avail > src_rows ? avail : src_rows);
    }

    *bi = h;
    return bi;
}

BITMAPINFOHEADER* DibOpenMemory(const uint8_t* data, size_t size, const char* name) {
    ByteReader rd(data, size, name ? name : "bitmap");
    BITMAPINFOHEADER* bi = DibReadBitmapInfo(rd);
    if (!bi) return nullptr;

    if (bi->biBitCount == 24 && bi->biCompression == kBiRgb && bi->biHeight > 0) {
        // Already the sampled form: header, table and pixels as stored.
        // (calloc rather than growing: a short file's tail is zero already.)
        const size_t head = sizeof(BITMAPINFOHEADER) + 4 * size_t(bi->biClrUsed);
        auto* out = static_cast<BITMAPINFOHEADER*>(std::calloc(1, head + bi->biSizeImage));
        if (!out) {
            std::free(bi);
            return fail(rd, ByteReader::kNoOffset, "out of memory");
        }
        std::memcpy(out, bi, head);
        std::free(bi);
        size_t have = rd.remaining() < out->biSizeImage ? rd.remaining() : out->biSizeImage;
        std::memcpy(reinterpret_cast<uint8_t*>(out) + head, rd.cursor(), have);
        return out;
    }
    BITMAPINFOHEADER* out = convert(bi, rd);
    std::free(bi);
    return out;
}

BITMAPINFOHEADER* DibOpenFile(const char* path) {
    const char* name = path ? path : "(null)";
    std::vector<uint8_t> data;
    io::ReadError err;
    if (!path) err = {io::ReadFault::open, EINVAL, std::strerror(EINVAL)};
    if (!path || !io::read_file(path, &data, &err, io::kMaxFileBytes)) {
        switch (err.fault) {
        case io::ReadFault::missing:
        case io::ReadFault::open:
        case io::ReadFault::not_regular:
            g_last_error = std::string(name) + ": cannot open: " + err.reason;
            break;
        case io::ReadFault::too_large:
            g_last_error = std::string(name) + ": file too large";
            break;
        default:   // a folder opens, then fails to read
            g_last_error = std::string(name) + ": read error: " + err.reason;
            break;
        }
        return nullptr;
    }
    return DibOpenMemory(data.data(), data.size(), name);
}

BITMAPINFOHEADER* DibCreate(int bits, int width, int height) {
    bool bits_ok = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    uint64_t image = bits_ok && width > 0 && height > 0 ? row_bytes(uint64_t(bits), uint64_t(width)) * uint64_t(height) : 0;
    if (image == 0 || image > kDibMaxImageBytes) {
        g_last_error = fmt("DibCreate(%d, %d, %d): size out of range", bits, width, height);
        return nullptr;
    }
    // Room for the header and a full colour table in front of the pixels.
    auto* bi = static_cast<BITMAPINFOHEADER*>(std::calloc(1, image + 1064));
    if (!bi) {
        g_last_error = fmt("DibCreate(%d, %d, %d): out of memory", bits, width, height);
        return nullptr;
    }
    bi->biSize = 40;
    bi->biWidth = width;
    bi->biHeight = height;
    bi->biPlanes = 1;
    bi->biBitCount = uint16_t(bits);
    bi->biCompression = kBiRgb;
    bi->biSizeImage = uint32_t(image);
    return bi;
}

void DibFree(BITMAPINFOHEADER* bi) { std::free(bi); }

const std::string& DibLastError() { return g_last_error; }

uint32_t DibRowSize(const BITMAPINFOHEADER* bi) {
    return uint32_t(row_bytes(bi->biBitCount, uint32_t(bi->biWidth)));
}

const uint8_t* DibPixels(const BITMAPINFOHEADER* bi) {
    size_t table = bi->biCompression == kBiBitfields ? 12 : 4 * size_t(bi->biClrUsed);
    return reinterpret_cast<const uint8_t*>(bi) + bi->biSize + table;
}

uint8_t* DibPixels(BITMAPINFOHEADER* bi) {
    return const_cast<uint8_t*>(DibPixels(static_cast<const BITMAPINFOHEADER*>(bi)));
}

}  // namespace kmx
