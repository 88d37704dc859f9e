// read.h -- the one way a whole file comes into memory.
//
// Every file we take whole (scenes, bitmaps, the INI, scene sources and OBJ
// models, the installer's compressed files) is read by read_file, under one
// rule:
// - Only a regular file is read. A FIFO would wait for a writer, a device
//   (/dev/zero) would never end: both are refused before a byte is read,
//   and a FIFO's open never waits.
// - A file larger than the limit is refused; the limits of every kind of
//   file are the constants below, so they change in this one place.
// - On failure the fault says what went wrong and reason says it in words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kmx::io {

// Above any scene, bitmap, source or model we accept.
inline constexpr uint64_t kMaxFileBytes = uint64_t(512) << 20;
// Above any INI of ours.
inline constexpr uint64_t kMaxIniBytes = uint64_t(64) << 20;

enum class ReadFault {
    none,
    missing,        // no such file, or a folder on the way is not one (errno set)
    open,           // it exists but does not open (errno set)
    folder,         // a folder, not a file
    not_regular,    // a FIFO, a device or a socket
    too_large,      // beyond the limit
    read,           // opened, then a read failed (errno set)
    no_memory,      // the memory for its bytes could not be had
};

struct ReadError {
    ReadFault fault = ReadFault::none;
    int err = 0;            // the errno behind missing, open and read
    std::string reason;     // one phrase, without the file's name
    unsigned mode = 0;      // the st_mode of a folder or of what is not a regular file
};

// "512 MB" for a whole number of megabytes, else "6442450945 bytes".
std::string size_words(uint64_t bytes);

// Reads the whole of path into *out (replacing what it held). On failure
// returns false, leaves *out empty and fills *error if given.
bool read_file(const std::string& path, std::vector<uint8_t>* out, ReadError* error = nullptr,
               uint64_t limit = kMaxFileBytes);
bool read_file(const std::string& path, std::string* out, ReadError* error = nullptr,
               uint64_t limit = kMaxFileBytes);

}  // namespace kmx::io
