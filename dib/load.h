// load.h -- what the parts of the bitmap loader share (not for callers).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "dib/reader.h"
#include "dib/utils.h"

namespace kmx::dibload {

inline uint64_t row_bytes(uint64_t bits, uint64_t width) { return (bits * width + 31) / 32 * 4; }

std::string fmt(const char* f, auto... args) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// DibLastError's line.
void set_last_error(std::string line);

// Records the fault in rd and as DibLastError; returns null for the caller
// to return.
inline BITMAPINFOHEADER* fail(ByteReader& rd, size_t at, std::string reason) {
    rd.fail_at(at, std::move(reason));
    set_last_error(rd.message());
    return nullptr;
}

// Builds the plain 24-bit bottom-up block from the header block bi (as
// DibReadBitmapInfo made it) and the pixel data at rd's cursor
// (bi->biSizeImage bytes of it at most).
BITMAPINFOHEADER* convert(const BITMAPINFOHEADER* bi, ByteReader& rd);

}  // namespace kmx::dibload
