// utils.h -- packed bitmaps: one block holding header, colour table, pixels.
//
// Texture maps and the background are sampled as 24-bit bottom-up blocks;
// the loader converts every other depth and orientation it accepts into that
// form. A block is released with DibFree and nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx {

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

// Loads a BMP file into a packed 24-bit block; null on failure, with the
// reason in DibLastError().
BITMAPINFOHEADER* DibOpenFile(const char* path);
// The same from memory; name is used in the error text only.
BITMAPINFOHEADER* DibOpenMemory(const uint8_t* data, size_t size, const char* name);
// An empty (zero-filled) bitmap; null when the size is out of range.
BITMAPINFOHEADER* DibCreate(int bits, int width, int height);
void DibFree(BITMAPINFOHEADER* bi);

// "file: reason" of the last failed load.
const std::string& DibLastError();

// Addressing inside a block.
uint32_t DibRowSize(const BITMAPINFOHEADER* bi);   // bytes per row, multiple of 4
uint8_t* DibPixels(BITMAPINFOHEADER* bi);          // first byte of row 0 (bottom)
const uint8_t* DibPixels(const BITMAPINFOHEADER* bi);

}  // namespace kmx
