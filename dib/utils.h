// utils.h -- packed bitmaps: one block holding header, colour table, pixels.
//
// Texture maps and the background are sampled as 24-bit bottom-up blocks.
// A 24-bit bottom-up file loads as it is stored: its header (biSizeImage
// filled in when 0), its colour table of biClrUsed entries, its pixels.
// Every other form the loader accepts (1, 4, 8, 16 and 32 bits, RLE4, RLE8,
// bit fields, top-down rows, headers other than 40 bytes) is converted to a
// plain 24-bit block: biSize 40, biBitCount 24, biCompression 0, biClrUsed
// 0, biHeight > 0, biSizeImage = DibRowSize x biHeight, pixels right after
// the header. Either way the block holds at least DibRowSize x biHeight
// pixel bytes, zero where the file is short.
//
// Blocks come from malloc and are released with DibFree and nothing else.
// Failures return null and leave one line in DibLastError().
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx {

class ByteReader;

// The standard 40-byte bitmap information header, as laid out in a block.
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// biCompression values.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// Largest pixel block the loader makes or reads (bytes, either form).
constexpr uint64_t kDibMaxImageBytes = uint64_t(1) << 28;

// Reads the file header (if the data starts with "BM"), the information
// header and the colour table at rd's cursor and leaves rd at the pixel data.
// The block returned holds a 40-byte header and a table, nothing more:
//  - a 12-byte OS/2 header is widened to 40 bytes (its 3-byte colours to 4);
//    a longer header (V4, V5) is cut to its first 40 bytes;
//  - biSizeImage is the pixel bytes to read: for uncompressed rows 0 becomes
//    DibRowSize x |biHeight|, a larger value is cut to what the data holds
//    (never below the rows); for RLE it is the coded length, at most what
//    the data holds;
//  - for bits <= 8, biClrUsed is the table's length (2^bits when 0);
//  - bit fields (16 and 32 bits): biCompression kBiBitfields and the table
//    is the red, green and blue masks (3 x 4 bytes), biClrUsed 0.
// Null, with the reason in rd and in DibLastError(), when the headers are
// truncated or describe something this loader refuses.
BITMAPINFOHEADER* DibReadBitmapInfo(ByteReader& rd);

// Loads a BMP file whole into a packed 24-bit block (see above).
BITMAPINFOHEADER* DibOpenFile(const char* path);
// The same from memory; name is used in the error text only.
BITMAPINFOHEADER* DibOpenMemory(const uint8_t* data, size_t size, const char* name);
// An empty (zero-filled) bitmap with room for a 256-entry colour table after
// the header; bits 1, 4, 8, 16, 24 or 32, width and height >= 1. Null when
// out of range.
BITMAPINFOHEADER* DibCreate(int bits, int width, int height);
void DibFree(BITMAPINFOHEADER* bi);                // null is ignored

// "file: offset 0x1c: reason" (or "file: reason") of the last failure.
const std::string& DibLastError();

// Addressing inside a block.
uint32_t DibRowSize(const BITMAPINFOHEADER* bi);   // bytes per row, multiple of 4
uint8_t* DibPixels(BITMAPINFOHEADER* bi);          // first byte of row 0 (bottom)
const uint8_t* DibPixels(const BITMAPINFOHEADER* bi);

}  // namespace kmx
