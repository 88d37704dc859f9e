// read.cpp -- read_file (the rule is in read.h).
#include "io/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kmx::io {

namespace {

bool refuse(ReadError* error, ReadFault fault, int err, std::string reason) {
    if (error) *error = {fault, err, std::move(reason)};
    return false;
}

bool refuse_errno(ReadError* error, ReadFault fault, int err) {
    return refuse(error, fault, err, std::strerror(err));
}

// The kind of a file that is not to be read, as the fault; none for a
// regular file.
ReadFault kind(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return ReadFault::none;
    return S_ISDIR(st.st_mode) ? ReadFault::folder : ReadFault::not_regular;
}

bool refuse_kind(ReadError* error, const struct stat& st) {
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
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && kind(st) != ReadFault::none) return refuse_kind(error, st);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return refuse_errno(error, err == ENOENT || err == ENOTDIR ? ReadFault::missing : ReadFault::open,
                            err);
    }
    auto fail = [&](auto&&... why) {
        ::close(fd);
        out->clear();
        out->shrink_to_fit();
        return refuse(error, why...);
    };
    if (::fstat(fd, &st) != 0) return fail(ReadFault::read, errno, std::string(std::strerror(errno)));
    if (kind(st) != ReadFault::none) {
        ::close(fd);
        return refuse_kind(error, st);
    }
    const std::string too_large = "file too large";
    if (uint64_t(st.st_size) > limit) return fail(ReadFault::too_large, 0, too_large);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Sized by what stat says, yet read to the end: the file may grow or
    // shrink while it is read.
    out->resize(size_t(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == out->size()) {
            if (got > limit) return fail(ReadFault::too_large, 0, too_large);
            out->resize(got < 65536 ? 65536 : 2 * got);
        }
        const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            return fail(ReadFault::read, err, std::string(std::strerror(err)));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    if (got > limit) return fail(ReadFault::too_large, 0, too_large);
    ::close(fd);
    out->resize(got);
    return true;
}

}  // namespace

bool read_file(const std::string& path, std::vector<uint8_t>* out, ReadError* error, uint64_t limit) {
    return read_into(path, out, error, limit);
}

bool read_file(const std::string& path, std::string* out, ReadError* error, uint64_t limit) {
    return read_into(path, out, error, limit);
}

}  // namespace kmx::io
