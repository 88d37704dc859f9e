// reader.h -- a bounded little-endian cursor over bytes from outside.
//
// Every reader of user files (bitmaps, scenes, the INI, compressed files)
// walks its input with one of these. A read never touches memory past the
// end: a read that does not fit records a failure and yields zero. The first
// failure sticks (later ones are ignored, every later read yields zero and
// the cursor stays), so a parser may read a whole record and check ok()
// once. The failure keeps the byte offset where it was found and a short
// reason; message() gives the one line a caller prints:
//   "wood.bmp: offset 0x1c: bit count 7 not supported".
//
// The reader does not own the bytes; they must outlive it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace kmx {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size, std::string name)
        : base_(data), size_(data ? size : 0), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    size_t size() const { return size_; }
    size_t offset() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    const uint8_t* data() const { return base_; }
    const uint8_t* cursor() const { return base_ + pos_; }  // valid for remaining() bytes

    bool ok() const { return !failed_; }
    size_t fail_offset() const { return fail_offset_; }
    const std::string& reason() const { return reason_; }

    // Records a failure at the cursor, or at off (a field read earlier).
    void fail(std::string reason) { fail_at(pos_, std::move(reason)); }
    void fail_at(size_t off, std::string reason) {
        if (failed_) return;
        failed_ = true;
        fail_offset_ = off;
        reason_ = std::move(reason);
    }

    // True when n more bytes can be read; otherwise fails with reason.
    bool need(uint64_t n, const char* reason) {
        if (failed_) return false;
        if (n > remaining()) {
            fail(reason);
            return false;
        }
        return true;
    }

    uint8_t u8() { return take(1) ? base_[pos_ - 1] : 0; }
    uint16_t u16() {
        if (!take(2)) return 0;
        const uint8_t* p = base_ + pos_ - 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        const uint8_t* p = base_ + pos_ - 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int16_t i16() { return int16_t(u16()); }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }

    // Copies n bytes to dst; on a short input fails, zero-fills dst and
    // leaves the cursor.
    bool bytes(void* dst, size_t n) {
        if (!take(n)) {
            std::memset(dst, 0, n);
            return false;
        }
        std::memcpy(dst, base_ + pos_ - n, n);
        return true;
    }

    // Copies what is there of n bytes, zero-fills the rest of dst and returns
    // the count copied; a short input is not a failure here.
    size_t read_some(void* dst, size_t n) {
        size_t got = failed_ ? 0 : (n < remaining() ? n : remaining());
        if (got) std::memcpy(dst, base_ + pos_, got);
        if (got < n) std::memset(static_cast<uint8_t*>(dst) + got, 0, n - got);
        pos_ += got;
        return got;
    }

    bool skip(uint64_t n) { return take(n); }

    // Moves the cursor to absolute offset off (at most size()).
    bool seek(uint64_t off) {
        if (failed_) return false;
        if (off > size_) {
            fail("offset beyond the end of the data");
            return false;
        }
        pos_ = size_t(off);
        return true;
    }

    // "name: offset 0x1c: reason", or "name: reason" for a failure that has
    // no place in the data (npos offset).
    std::string message() const {
        if (!failed_) return std::string();
        if (fail_offset_ == kNoOffset) return name_ + ": " + reason_;
        char off[32];
        std::snprintf(off, sizeof off, "0x%zx", fail_offset_);
        return name_ + ": offset " + off + ": " + reason_;
    }

    static constexpr size_t kNoOffset = size_t(-1);

private:
    bool take(uint64_t n) {
        if (failed_) return false;
        if (n > remaining()) {
            fail("unexpected end of data");
            return false;
        }
        pos_ += size_t(n);
        return true;
    }

    const uint8_t* base_;
    size_t size_;
    size_t pos_ = 0;
    std::string name_;
    bool failed_ = false;
    size_t fail_offset_ = 0;
    std::string reason_;
};

}  // namespace kmx
