// utils.cpp -- bitmap blocks: loading a BMP from a file or from memory,
// empty bitmaps, and addressing inside a block. The headers are read in
// header.cpp, the pixels converted in convert.cpp.
#include "dib/utils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dib/load.h"
#include "io/read.h"

namespace kmx {

namespace {

std::string g_last_error;

}  // namespace

void dibload::set_last_error(std::string line) { g_last_error = std::move(line); }

using dibload::fail;
using dibload::fmt;
using dibload::row_bytes;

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
    BITMAPINFOHEADER* out = dibload::convert(bi, rd);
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
            g_last_error = std::string(name) + ": " + err.reason;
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
