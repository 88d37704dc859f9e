// files.cpp -- the atomic whole-file write (rules in files.h).
#include "io/files.h"

#ifdef _WIN32
#include "io/files_win32.inc"
#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kmx::io {

namespace {

// Replaces a file on POSIX systems by building its successor beside it and renaming that into
// place. write_file_atomic first resolves links, since the folder, the lock and the rename must
// all concern the real file; it then chooses the mode, sweeps leftovers, and fills a locked
// temporary. Writers coordinate through the flock on that temporary, and both writer and sweeper
// compare inode and device after taking it, because the name may have changed meanwhile.
constexpr int kMaxLinks = 40;       // as the kernel's own limit on a path walk
constexpr const char* kTempMark = ".kmx-";

std::string folder_of(const std::string& p) {
    size_t s = p.find_last_of('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return p.substr(0, s);
}

std::string base_of(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

std::string temp_prefix(const std::string& base) { return "." + base + kTempMark; }

// A temporary of ours whose writer is gone: its lock is free. Removed only
// when the name still holds the file we locked.
void remove_stale_temporaries(const std::string& dir, const std::string& base) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const std::string prefix = temp_prefix(base);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // mkostemp fills in six characters: for "a.bmp" the prefix ".a.bmp.kmx-" has 11, so only
        // names of 17 qualify.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string p = dir + "/" + name;
        // O_NOFOLLOW makes a symlink of this name fail to open, and O_NONBLOCK keeps a FIFO from
        // stalling the sweep.
        int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, now;
        // LOCK_NB fails at once while a living writer holds the lock, so its file stays. The lock
        // is kept through the unlink: a writer that had just created this file waits, finds its
        // name gone and makes another.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(p.c_str(), &now) == 0 && now.st_ino == held.st_ino && now.st_dev == held.st_dev)
            ::unlink(p.c_str());
        ::close(fd);
    }
    closedir(d);
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

mode_t usual_mode() {
    // The umask can be read only by setting it, so the second call puts it back; 022 gives 0644.
    mode_t m = umask(0);
    umask(m);
    return 0666 & ~m;
}

}  // namespace

std::string non_regular_kind(unsigned st_mode) {
    if (S_ISREG(st_mode)) return "";
    if (S_ISCHR(st_mode) || S_ISBLK(st_mode)) return "a device";
    if (S_ISFIFO(st_mode)) return "a FIFO";
    if (S_ISDIR(st_mode)) return "a folder";
    if (S_ISSOCK(st_mode)) return "a socket";
    return "not a regular file";
}

std::string write_target(const std::string& path, std::string* reason) {
    std::string p = path;
    // A chain of 40 links still resolves: the 41st round finds a name that is no link.
    for (int hop = 0; hop <= kMaxLinks; hop++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        // readlink adds no terminator and cuts silently, so a full buffer counts as a failure; the
        // spare byte lets a target of the stated length through.
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || size_t(n) >= buf.size()) {
            if (reason) *reason = path + ": cannot read the symbolic link " + p;
            return "";
        }
        std::string to(buf.data(), size_t(n));
        // A relative target counts from the link's own folder: "x/a" holding "b" leads to "x/b".
        p = (to.empty() || to[0] == '/') ? to : folder_of(p) + "/" + to;
    }
    if (reason) *reason = path + ": " + std::strerror(ELOOP);
    return "";
}

bool write_file_atomic(const std::string& path, const void* data, size_t size,
                       std::string* reason, const WriteOptions& opt) {
    auto fail = [&](const std::string& why) {
        if (reason) *reason = "cannot write " + path + ": " + why;
        return false;
    };
    if (path.empty()) return fail("no file name");
    std::string why;
    const std::string target = write_target(path, &why);
    if (target.empty()) {
        // The reason already begins with the path; fail would name it twice.
        if (reason) *reason = "cannot write " + why;
        return false;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists) {
        std::string kind = non_regular_kind(st.st_mode);
        if (!kind.empty()) return fail("it is " + kind + ", not a regular file");
    }
    // The rename brings in a new inode, so an existing file's bits, setuid, setgid and sticky
    // included, must be carried over by hand.
    mode_t mode = opt.force_mode >= 0 ? mode_t(opt.force_mode)
                  : exists            ? (st.st_mode & 07777)
                  : opt.new_mode >= 0 ? mode_t(opt.new_mode)
                                      : usual_mode();

    const std::string dir = folder_of(target), base = base_of(target);
    remove_stale_temporaries(dir, base);

    // The lock goes on at once; a temporary that lost its name between its
    // creation and the lock (taken for a leftover) is made again.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; attempt++) {
        // Built anew each round because mkostemp overwrites the X's. Sharing the target's folder
        // keeps both names on one filesystem, as rename needs.
        tmp = dir + "/" + temp_prefix(base) + "XXXXXX";
        fd = mkostemp(tmp.data(), O_CLOEXEC);
        if (fd < 0) return fail(std::strerror(errno));
        struct stat held, now;
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || lstat(tmp.c_str(), &now) != 0 ||
            held.st_ino != now.st_ino || held.st_dev != now.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return fail("cannot make a temporary file");

    // mkostemp creates the file as 0600, hence the fchmod. The fsync comes before the rename so
    // that a crash cannot leave the target's name on unwritten data.
    bool ok = write_all(fd, static_cast<const uint8_t*>(data), size) && fchmod(fd, mode) == 0 &&
              fsync(fd) == 0;
    // Renamed while still locked, so no other writer takes it for a leftover.
    if (ok) ok = std::rename(tmp.c_str(), target.c_str()) == 0;
    // Saved before unlink and close can change it.
    int err = errno;
    if (!ok) ::unlink(tmp.c_str());
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (!ok) return fail(std::strerror(err ? err : EIO));
    // The rename itself reaches the disk with the folder.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace kmx::io

#endif
