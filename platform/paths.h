// paths.h -- where things live on this system.
#pragma once
#include <string>

namespace kmx::plat {

// The directory that holds KALMIRAX.INI: $KALMIRAX_WINDIR if set and not
// empty, else $XDG_CONFIG_HOME/kalmirax, else $HOME/.config/kalmirax (each
// of these two only when absolute). "" when there is none of them.
// No trailing '/'. Not created here (the INI writer creates it).
std::string windows_directory();
// True when windows_directory() names a folder; else prints one line
// saying how to give one ("PROGRAM: no folder for KALMIRAX.INI: ...").
bool require_windows_directory(const char* program);

// The full path of the running program file (/proc/self/exe); "" if unknown.
std::string program_file();

// s cut at its last '/' or '\\' (the separator removed); "" when s has none.
inline std::string cut_at_last_separator(const std::string& s) {
    size_t p = s.find_last_of("/\\");
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

// a + "/" + b (no doubled separator when a already ends in one; b alone when a is "").
std::string join_path(const std::string& a, const std::string& b);

}  // namespace kmx::plat
