// header.cpp -- DibReadBitmapInfo: the file header, the information header
// in each of its sizes and the colour table, checked field by field.
//
// The loader trusts no field of a file: every size is formed in 64 bits and
// checked against kDibMaxImageBytes and against the bytes the data holds
// before anything is allocated; every read goes through a ByteReader.
#include <cstdlib>
#include <cstring>

#include "dib/load.h"

namespace kmx {

using dibload::fail;
using dibload::fmt;
using dibload::row_bytes;

namespace {

constexpr uint32_t kBiJpeg = 4, kBiPng = 5, kBiAlphaBitfields = 6;
constexpr uint32_t kMaxColours = 256;

}  // namespace

BITMAPINFOHEADER* DibReadBitmapInfo(ByteReader& rd) {
    if (!rd.ok()) {
        dibload::set_last_error(rd.message());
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

}  // namespace kmx
