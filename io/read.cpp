// read.cpp -- read_file (the rule is in read.h).
#include "io/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <new>

#ifdef _WIN32
#include "io/system.h"
#endif

namespace kmx::io {

namespace {

// The few calls that differ: UTF-8 names are widened for Windows.
#ifdef _WIN32
using file_stat = struct _stat64;
int stat_path(const std::string& p, file_stat* st) { return _wstat64(widen(p).c_str(), st); }
int stat_fd(int fd, file_stat* st) { return _fstat64(fd, st); }
int open_read(const std::string& p) { return _wopen(widen(p).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
void blocking(int) {}
long read_some(int fd, void* buf, size_t n) { return _read(fd, buf, unsigned(n > (1u << 30) ? (1u << 30) : n)); }
void close_fd(int fd) { _close(fd); }
#else
using file_stat = struct stat;
int stat_path(const std::string& p, file_stat* st) { return ::stat(p.c_str(), st); }
int stat_fd(int fd, file_stat* st) { return ::fstat(fd, st); }
int open_read(const std::string& p) { return ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
void blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }
long read_some(int fd, void* buf, size_t n) { return long(::read(fd, buf, n)); }
void close_fd(int fd) { ::close(fd); }
#endif

bool refuse(ReadError* error, ReadFault fault, int err, std::string reason) {
    if (error) *error = {fault, err, std::move(reason)};
    return false;
}

bool refuse_errno(ReadError* error, ReadFault fault, int err) {
    return refuse(error, fault, err, std::strerror(err));
}

// The kind of a file that is not to be read, as the fault; none for a
// regular file.
ReadFault kind(const file_stat& st) {
    if (S_ISREG(st.st_mode)) return ReadFault::none;
    return S_ISDIR(st.st_mode) ? ReadFault::folder : ReadFault::not_regular;
}

bool refuse_kind(ReadError* error, const file_stat& st) {
    const ReadFault fault = kind(st);
    // A folder is named as the system names it, a read of one failing.
    if (fault == ReadFault::folder) refuse_errno(error, fault, EISDIR);
    else refuse(error, fault, 0, "not a regular file");
    if (error) error->mode = st.st_mode;
    return false;
}

template <class Bytes>
bool read_into(const std::string& path, Bytes* out, ReadError* error, uint64_t limit) {
    out->clear();
    if (error) *error = {};
    // Looked at before it is opened: opening some devices has effects of
    // its own. Looked at again once open, in case the name changed hands.
    file_stat st;
    if (stat_path(path, &st) == 0 && kind(st) != ReadFault::none) return refuse_kind(error, st);
    const int fd = open_read(path);
    if (fd < 0) {
        const int err = errno;
        return refuse_errno(error, err == ENOENT || err == ENOTDIR ? ReadFault::missing : ReadFault::open,
                            err);
    }
    auto fail = [&](auto&&... why) {
        close_fd(fd);
        out->clear();
        out->shrink_to_fit();
        return refuse(error, why...);
    };
    if (stat_fd(fd, &st) != 0) return fail(ReadFault::read, errno, std::string(std::strerror(errno)));
    if (kind(st) != ReadFault::none) {
        close_fd(fd);
        return refuse_kind(error, st);
    }
    // The limit is named: the user can tell a damaged file from one of ours
    // that is merely too big.
    const std::string too_large = "file too large (" + size_words(uint64_t(st.st_size)) + "; at most " +
                                  size_words(limit) + " are read)";
    if (uint64_t(st.st_size) > limit) return fail(ReadFault::too_large, 0, too_large);
    blocking(fd);
    // Sized by what stat says, yet read to the end: the file may grow or
    // shrink while it is read.
    out->resize(size_t(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == out->size()) {
            if (got > limit) return fail(ReadFault::too_large, 0, too_large);
            out->resize(got < 65536 ? 65536 : 2 * got);
        }
        const long n = read_some(fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            return fail(ReadFault::read, err, std::string(std::strerror(err)));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > limit) return fail(ReadFault::too_large, 0, too_large);
    close_fd(fd);
    out->resize(got);
    return true;
}

// Memory that cannot be had is the file's fault line, never an abort.
template <class Bytes>
bool read_guarded(const std::string& path, Bytes* out, ReadError* error, uint64_t limit) {
    try {
        return read_into(path, out, error, limit);
    } catch (const std::bad_alloc&) {
        out->clear();
        out->shrink_to_fit();
        return refuse(error, ReadFault::no_memory, ENOMEM, "not enough memory to read it");
    }
}

}  // namespace

std::string size_words(uint64_t bytes) {
    if (bytes >= (uint64_t(1) << 20) && bytes % (uint64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

bool read_file(const std::string& path, std::vector<uint8_t>* out, ReadError* error, uint64_t limit) {
    return read_guarded(path, out, error, limit);
}

bool read_file(const std::string& path, std::string* out, ReadError* error, uint64_t limit) {
    return read_guarded(path, out, error, limit);
}

}  // namespace kmx::io
