// win32_system.cpp -- program starts, the INI's directory and the running
// program's file on Windows. Paths are UTF-8 inside, UTF-16 at the API.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "io/system.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/win32.h"

namespace kmx::plat {

std::wstring windows_command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (size_t i = 0; i < argv.size(); i++) {
        if (i) line += L' ';
        const std::wstring a = io::widen(argv[i]);
        if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += a;
            continue;
        }
        // Backslashes are literal except before a quote: there they double,
        // and the quote itself is escaped; a run at the end doubles too, so
        // the closing quote stays a quote.
        line += L'"';
        size_t slashes = 0;
        for (wchar_t c : a) {
            if (c == L'\\') {
                slashes++;
                continue;
            }
            if (c == L'"') {
                line.append(slashes * 2 + 1, L'\\');
            } else {
                line.append(slashes, L'\\');
            }
            slashes = 0;
            line += c;
        }
        line.append(slashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

namespace {

// A batch file would be run by the command interpreter, which reads the
// arguments again by rules of its own: refused.
bool runs_through_a_shell(const std::string& program) {
    const size_t dot = program.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string ext = program.substr(dot);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".bat" || ext == ".cmd";
}

HANDLE start(const std::string& program, const std::vector<std::string>& argv) {
    if (runs_through_a_shell(program)) {
        std::fprintf(stderr, "kalmirax: cannot start %s: a batch file is not started\n", program.c_str());
        return nullptr;
    }
    const std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
    std::wstring line = windows_command_line(args);
    const std::wstring exe = io::widen(program);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The program is named on its own: no search of the path, no shell.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "kalmirax: cannot start %s (error %lu)\n", program.c_str(), GetLastError());
        return nullptr;
    }
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string env(const wchar_t* name) {
    const wchar_t* v = _wgetenv(name);
    return v ? io::narrow(v) : std::string();
}

}  // namespace

bool spawn_real(const std::string& program, const std::vector<std::string>& argv) {
    HANDLE p = start(program, argv);
    if (!p) return false;
    CloseHandle(p);
    return true;
}

// Windows has no exec: the new program starts and this one ends at once,
// touching nothing (the preview's window stays its owner's).
bool replace_real(const std::string& program, const std::vector<std::string>& argv) {
    HANDLE p = start(program, argv);
    if (!p) return false;
    CloseHandle(p);
    std::fflush(nullptr);
    ExitProcess(0);
}

int run_program(const std::string& program, const std::vector<std::string>& argv) {
    HANDLE p = start(program, argv);
    if (!p) return -1;
    WaitForSingleObject(p, INFINITE);
    DWORD code = 0;
    const bool ok = GetExitCodeProcess(p, &code);
    CloseHandle(p);
    return ok ? int(code) : -1;
}

std::string windows_directory() {
    // The real Windows directory is not writable without administrator
    // rights: the user's application data stands in for it.
    std::string d = env(L"KALMIRAX_WINDIR");
    if (d.empty()) {
        const std::string appdata = env(L"APPDATA");
        if (!appdata.empty()) d = join_path(appdata, "Kalmirax");
    }
    while (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

bool require_windows_directory(const char* program) {
    if (!windows_directory().empty()) return true;
    std::fprintf(stderr, "%s: no folder for KALMIRAX.INI: set APPDATA (or KALMIRAX_WINDIR)\n", program);
    return false;
}

std::string program_file() {
    for (DWORD n = 512; n <= 32768; n *= 4) {
        std::wstring buf(n, L'\0');
        const DWORD got = GetModuleFileNameW(nullptr, buf.data(), n);
        if (got == 0) return "";
        if (got < n) return io::narrow(std::wstring_view(buf.data(), got));
    }
    return "";
}

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/' || a.back() == '\\') return a + b;
    return a + "\\" + b;
}

}  // namespace kmx::plat
