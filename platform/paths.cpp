// paths.cpp -- the INI's directory and the running program's file.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace kmx::plat {

static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string windows_directory() {
    // XDG_CONFIG_HOME and HOME count only as absolute paths: a relative one
    // (or none) would put the INI wherever the program happens to run.
    auto absolute = [](const std::string& p) { return !p.empty() && p[0] == '/'; };
    std::string d = env("KALMIRAX_WINDIR");
    if (d.empty()) {
        const std::string xdg = env("XDG_CONFIG_HOME"), home = env("HOME");
        if (absolute(xdg)) d = join_path(xdg, "kalmirax");
        else if (absolute(home)) d = join_path(home, ".config/kalmirax");
    }
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

bool require_windows_directory(const char* program) {
    if (!windows_directory().empty()) return true;
    std::fprintf(stderr,
                 "%s: no folder for KALMIRAX.INI: set HOME (or XDG_CONFIG_HOME, or KALMIRAX_WINDIR) "
                 "to an absolute path\n",
                 program);
    return false;
}

std::string program_file() {
    // readlink does not say how long the path is; grow until it fits.
    for (size_t n = 256; n <= (size_t(1) << 20); n *= 4) {
        std::vector<char> buf(n);
        ssize_t got = readlink("/proc/self/exe", buf.data(), n);
        if (got < 0) return "";
        if (size_t(got) < n) return std::string(buf.data(), size_t(got));
    }
    return "";
}

std::string join_path(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

}  // namespace kmx::plat
