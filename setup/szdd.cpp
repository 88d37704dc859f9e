// szdd.cpp -- SZDD expansion through libmspack over memory, and the
// write-then-rename that puts a file in place.
#include "setup/szdd.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#include <lzexpand.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <mspack.h>
#endif

#include "io/files.h"
#include "io/read.h"

namespace kmx::setup {

namespace {

// All eight bytes must match; a file that differs in one of them counts as plain and is copied
// unexpanded.
constexpr uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xf0, 0x27, 0x33};

// Reads the little-endian length at offsets 10 to 13: bytes 00 10 00 00 give 4096. The caller must
// have checked that size is at least kSzddHeaderSize. Each byte is widened to uint32_t before its
// shift, so a high top byte cannot overflow a signed int.
uint32_t stated_length(const uint8_t* data) {
    return uint32_t(data[10]) | uint32_t(data[11]) << 8 | uint32_t(data[12]) << 16 | uint32_t(data[13]) << 24;
}

#ifndef _WIN32

// libmspack reaches its files only through an mspack_system; ours serves one
// input block ("in") and one growing output ("out"), so the expansion never
// touches the file system and the fuzzer can drive it from memory.
struct MemFile {
    // Set only for the input; the callbacks tell the two directions apart by whether data or out
    // is null.
    const uint8_t* data = nullptr;      // input
    size_t size = 0, pos = 0;
    std::vector<uint8_t>* out = nullptr;  // output
    size_t limit = 0;                   // output beyond this fails the write
    // Lets expand_memory tell a write refused by the limit from other failures of the library.
    bool overran = false;
};

struct MemSystem {
    // mem_open casts the mspack_system pointer back to MemSystem, which works only while sys stays
    // the first member.
    mspack_system sys;                  // first, so the library's pointer is ours
    MemFile in, out;
};

MemFile* file_of(mspack_file* f) { return reinterpret_cast<MemFile*>(f); }

// The names are fixed tags, not paths: they must match the strings expand_memory passes to open
// and extract. Any other name or mode gets a null handle, which the library treats as a failed
// open.
mspack_file* mem_open(mspack_system* self, const char* name, int mode) {
    auto* m = reinterpret_cast<MemSystem*>(self);
    if (mode == MSPACK_SYS_OPEN_READ && std::strcmp(name, "in") == 0) {
        m->in.pos = 0;
        return reinterpret_cast<mspack_file*>(&m->in);
    }
    if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(name, "out") == 0) {
        m->out.out->clear();
        return reinterpret_cast<mspack_file*>(&m->out);
    }
    return nullptr;
}

// Nothing to release: both MemFile objects belong to the MemSystem in expand_memory.
void mem_close(mspack_file*) {}

int mem_read(mspack_file* f, void* buf, int bytes) {
    MemFile* m = file_of(f);
    if (bytes < 0 || !m->data) return -1;
    // Near the end this gives a short count, and 0 once the input is used up. The subtraction
    // cannot wrap because mem_seek and this function keep pos at or below size.
    size_t n = std::min(size_t(bytes), m->size - m->pos);
    if (n) std::memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return int(n);
}

int mem_write(mspack_file* f, void* buf, int bytes) {
    MemFile* m = file_of(f);
    if (bytes < 0 || !m->out) return -1;
    // Reaching the limit exactly is allowed. With a limit of 4096 and 4090 bytes held, a write of
    // 6 passes and one of 10 is refused whole, with nothing appended.
    if (m->out->size() + size_t(bytes) > m->limit) {
        m->overran = true;
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(buf);
    m->out->insert(m->out->end(), p, p + bytes);
    return bytes;
}

// Works on the input only. Seeking to the very end is allowed, anything outside 0 to size is
// refused and leaves pos as it was.
int mem_seek(mspack_file* f, off_t offset, int mode) {
    MemFile* m = file_of(f);
    if (!m->data) return -1;
    off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                 : mode == MSPACK_SYS_SEEK_CUR ? off_t(m->pos)
                                               : off_t(m->size);
    off_t to = base + offset;
    if (to < 0 || to > off_t(m->size)) return -1;
    m->pos = size_t(to);
    return 0;
}

// Output is only ever appended, so its position is its size.
off_t mem_tell(mspack_file* f) {
    MemFile* m = file_of(f);
    return m->data ? off_t(m->pos) : off_t(m->out->size());
}

void mem_message(mspack_file*, const char*, ...) {}
void* mem_alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void mem_free(void* p) { std::free(p); }
// The library passes the source first, memmove wants the destination first.
void mem_copy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

std::string mspack_reason(int err) {
    switch (err) {
    case MSPACK_ERR_READ: return "compressed data cut short";
    case MSPACK_ERR_DATAFORMAT: return "unknown compression mode";
    case MSPACK_ERR_NOMEMORY: return "out of memory";
    default: return "cannot expand (libmspack error " + std::to_string(err) + ")";
    }
}

#endif

}  // namespace

// The size test comes first so that memcmp never reads past a short buffer.
bool is_szdd(const uint8_t* data, size_t size) {
    return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// Three cases: without the signature the bytes are copied; with it but fewer than 14 bytes the
// header is reported as cut short; otherwise the image is expanded and must come out at exactly
// the stated length. *reason should be empty on entry, because the Windows branch tests that to
// see whether a fault was already named.
bool expand_memory(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* reason) {
    if (!is_szdd(data, size)) {
        out->assign(data, data + size);
        return true;
    }
    if (size < kSzddHeaderSize) {
        *reason = "SZDD header cut short (" + std::to_string(size) + " of 14 bytes)";
        return false;
    }
    const uint32_t length = stated_length(data);
#ifdef _WIN32
    // The system's own LZ expansion reads files: the image goes to a
    // temporary file of ours first.
    if (data[8] != 'A') {
        *reason = "unknown compression mode";
        return false;
    }
    wchar_t dir[MAX_PATH + 1], tmp[MAX_PATH + 1];
    // With 0 as its number GetTempFileNameW also creates the file, so every path after this one
    // has to reach DeleteFileW.
    if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"kmx", 0, tmp)) {
        *reason = "cannot make a temporary file";
        return false;
    }
    bool ok = false;
    HANDLE f = CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    DWORD wrote = 0;
    const bool written = f != INVALID_HANDLE_VALUE && WriteFile(f, data, DWORD(size), &wrote, nullptr) && wrote == size;
    // The file was opened without sharing, so it must be closed before LZOpenFileW can open it.
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    OFSTRUCT of{};
    const INT h = written ? LZOpenFileW(tmp, &of, OF_READ) : -1;
    if (h < 0) {
        *reason = written ? "cannot start the expansion" : "cannot make a temporary file";
    } else {
        // The buffer grows with the data, never by the stated length alone.
        out->clear();
        char buf[65536];
        INT n;
        while ((n = LZRead(h, buf, sizeof buf)) > 0) {
            if (out->size() + size_t(n) > length) {
                // A negative n keeps the checks below the loop from taking this for a normal end
                // of data.
                n = -1;
                *reason = "compressed data runs past the stated length of " + std::to_string(length) + " bytes";
                break;
            }
            out->insert(out->end(), buf, buf + n);
        }
        // LZRead ends the loop with 0 at the end of the data and a negative value on an error. The
        // overrun above has already set its reason, which must not be replaced here.
        if (n < 0 && reason->empty()) *reason = "compressed data cut short";
        else if (n == 0 && out->size() != length)
            *reason = "compressed data cut short: " + std::to_string(out->size()) + " of " +
                      std::to_string(length) + " bytes";
        else if (n == 0)
            ok = true;
        LZClose(h);
    }
    DeleteFileW(tmp);
    return ok;
#else
    // Must outlive the decompressor, which keeps calling back through m.sys until it is destroyed.
    MemSystem m{};
    m.sys = {mem_open, mem_close, mem_read, mem_write, mem_seek, mem_tell, mem_message,
             mem_alloc, mem_free, mem_copy, nullptr};
    m.in.data = data;
    m.in.size = size;
    m.out.out = out;
    // mem_write refuses anything beyond this, so a damaged image cannot grow the buffer past the
    // length its header states.
    m.out.limit = length;
    // The stated length fixes what we keep; reserving it on trust would let
    // a damaged header ask for 4 GB, so the buffer only grows with the data.
    msszdd_decompressor* d = mspack_create_szdd_decompressor(&m.sys);
    if (!d) {
        *reason = "cannot start the expansion";
        return false;
    }
    bool ok = false;
    msszddd_header* h = d->open(d, "in");
    if (!h) {
        *reason = mspack_reason(d->last_error(d));
    } else {
        int err = d->extract(d, h, "out");
        // Tested before err, since the refused write also makes extract fail and would otherwise
        // be reported as a general library error.
        if (m.out.overran) {
            *reason = "compressed data runs past the stated length of " + std::to_string(length) + " bytes";
        } else if (err != MSPACK_ERR_OK) {
            *reason = mspack_reason(err);
        } else if (out->size() != length) {
            *reason = "compressed data cut short: " + std::to_string(out->size()) + " of " +
                      std::to_string(length) + " bytes";
        } else {
            ok = true;
        }
        // The header belongs to the decompressor d, so it is closed before d is destroyed.
        d->close(d, h);
    }
    mspack_destroy_szdd_decompressor(d);
    return ok;
#endif
}

// The reader's faults are turned into messages that name source; faults of the expansion are
// gathered in why and prefixed with source afterwards.
bool expand_file(const std::string& source, std::vector<uint8_t>* out, std::string* reason) {
    std::vector<uint8_t> in;
    io::ReadError failed;
    if (!io::read_file(source, &in, &failed)) {
        if (failed.fault == io::ReadFault::missing || failed.fault == io::ReadFault::open)
            *reason = "cannot open " + source + ": " + failed.reason;
        else if (failed.fault == io::ReadFault::read)
            *reason = "cannot read " + source;
        else
            *reason = "cannot read " + source + ": " + failed.reason;
        return false;
    }
    std::string why;
    // The output can be far larger than the input, so running out of memory is reported as a
    // failure of this one file instead of reaching main, which would end the program.
    try {
        if (expand_memory(in.data(), in.size(), out, &why)) return true;
    } catch (const std::bad_alloc&) {
        why = "not enough memory to expand it";
    }
    *reason = source + ": " + why;
    return false;
}

// The complete expanded file is held in memory between the two steps, so a fault found at its last
// byte still leaves dest as it was.
bool install_file(const std::string& source, const std::string& dest, unsigned mode,
                  std::string* reason) {
    std::vector<uint8_t> out;
    if (!expand_file(source, &out, reason)) return false;
    // Only now is the destination's directory touched.
    io::WriteOptions o;
    o.force_mode = int(mode);
    return io::write_file_atomic(dest, out, reason, o);
}

}  // namespace kmx::setup
