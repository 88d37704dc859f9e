// The file services of system.h on POSIX systems and on Windows.
#include "io/system.h"

#include <cerrno>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kmx::io {

// Gives the rest of the program one set of calls for arguments, file kinds, opening, replacing and
// removing, with UTF-8 names on both platforms. The Windows half widens each name for the wide API
// and turns Win32 errors from replacing and removing into errno, so callers read failures as on
// POSIX. The constructor here takes its arguments from the wide command line on Windows and from
// argv elsewhere.
Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int n = 0;
    if (wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; i++) strings_.push_back(narrow(w[i]));
        LocalFree(w);
    }
    // On Windows this guards the loop below, making argv the fallback when the wide command line
    // yields nothing; elsewhere the loop runs unconditionally.
    if (strings_.empty())
#endif
        for (int i = 0; i < argc; i++) strings_.push_back(argv[i] ? argv[i] : "");
    // Pointers are taken only once every string is in place: growing strings_ could move short
    // strings, whose characters live inside the object.
    for (std::string& s : strings_) pointers_.push_back(s.data());
    // Ends the list as argv[argc] does, so pointers_ holds one entry more than strings_.
    pointers_.push_back(nullptr);
}

#ifdef _WIN32

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    // The first call only counts, the second fills. The explicit length means no terminator is
    // counted, and the empty case returns earlier because the API treats length 0 as an error.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Must run straight after the failing call, before another one replaces the last error. A file
// held open by someone else, a sharing violation, reads as EACCES.
static void set_errno_from_win32() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    default: errno = EIO; break;
    }
}

FileKind file_kind(const char* path) {
    if (!path) return FileKind::missing;
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        // Devices (NUL, CON, COM1) have no attributes but do open.
        std::wstring w = widen(path);
        // Access 0 asks for neither reading nor writing, only for a handle to query the type.
        HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return FileKind::missing;
        const DWORD t = GetFileType(h);
        CloseHandle(h);
        return t == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
    if (a & FILE_ATTRIBUTE_DEVICE) return FileKind::other;
    return FileKind::regular;
}

std::FILE* file_open_read(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    // A folder opens on POSIX systems and fails to read; say the same here.
    if (file_kind(path) == FileKind::directory) {
        errno = EISDIR;
        return nullptr;
    }
    return _wfopen(widen(path).c_str(), L"rb");
}

std::FILE* file_open(const char* path, const char* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool file_replace(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target would make the move fail, where POSIX
    // rename replaces it.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    set_errno_from_win32();
    return false;
}

bool file_remove(const char* path) {
    if (DeleteFileW(widen(path).c_str())) return true;
    set_errno_from_win32();
    return false;
}

void attach_parent_console() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A standard output that already exists, such as a redirection, is left alone; without one,
    // the parent's console is tried, and a parent that has none ends it here.
    if ((out != nullptr && out != INVALID_HANDLE_VALUE) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

const char* program_name() {
    // Worked out once and kept for the life of the process, so the returned pointer stays valid.
    static const std::string name = [] {
        wchar_t buf[MAX_PATH + 1];
        const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH + 1);
        std::string s = narrow(std::wstring_view(buf, n));
        const size_t slash = s.find_last_of("\\/");
        if (slash != std::string::npos) s.erase(0, slash + 1);
        const size_t dot = s.find_last_of('.');
        // "C:\x\app.exe" gives "app"; a name whose only dot comes first is kept whole.
        if (dot != std::string::npos && dot > 0) s.erase(dot);
        return s;
    }();
    return name.c_str();
}

#else

FileKind file_kind(const char* path) {
    struct stat st;
    // stat follows links, so a link to a folder is a directory and a dangling one is missing, as
    // is a path that stat cannot reach.
    if (!path || ::stat(path, &st) != 0) return FileKind::missing;
    if (S_ISREG(st.st_mode)) return FileKind::regular;
    if (S_ISDIR(st.st_mode)) return FileKind::directory;
    return FileKind::other;
}

std::FILE* file_open_read(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    // Opened without waiting: a blocking open of a pipe would wait for a
    // writer for ever. Reads block again, so a pipe that is fed is read
    // whole; one nobody writes to reads as empty.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        // fdopen did not take the descriptor, so it is closed here, with errno kept from being
        // overwritten by close.
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return f;
}

std::FILE* file_open(const char* path, const char* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(path, mode);
}

bool file_replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

// Unlike DeleteFileW in the Windows half, remove also deletes an empty folder.
bool file_remove(const char* path) { return std::remove(path) == 0; }

void attach_parent_console() {}

// glibc's name for the program, without its folder; an extension stays, unlike on Windows.
const char* program_name() { return program_invocation_short_name; }

#endif

}  // namespace kmx::io
