// system.h -- the few file services the renderer and the tools need, the same
// on every system: paths are UTF-8 (widened to UTF-16 at the Windows API),
// and a path naming a pipe never makes a reader wait for a writer.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kmx::io {

enum class FileKind { missing, regular, directory, other };

// What PATH names (missing also when it cannot be examined).
FileKind file_kind(const char* path);

// Opens PATH for reading ("rb") without waiting for a writer of a pipe;
// nullptr with errno set when it cannot be opened.
std::FILE* file_open_read(const char* path);

// Opens PATH for writing with MODE ("wb", "w", "ab"); nullptr with errno set.
std::FILE* file_open(const char* path, const char* mode);

// Replaces TO by FROM in one step (a reader sees the old file or the new
// one, never a mix); false with errno set.
bool file_replace(const char* from, const char* to);

// Removes the file PATH; false with errno set.
bool file_remove(const char* path);

// The program's arguments in UTF-8: on Windows read again from the UTF-16
// command line (the C run time's argv is in the ANSI code page), elsewhere
// as given. argv() ends with a null pointer, as main's does.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    int argc() const { return int(strings_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Windows: a GUI program started from a console window writes its output
// there (--help, the unattended installer's steps) when its own output goes
// nowhere. Elsewhere nothing to do.
void attach_parent_console();

// The running program's short name for messages ("kalmirax", "kmx").
const char* program_name();

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
#endif

}  // namespace kmx::io
