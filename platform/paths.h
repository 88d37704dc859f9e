// paths.h -- where things live on this system.
#pragma once
#include <string>

namespace kmx::plat {

// The directory that holds KALMIRAX.INI: $KALMIRAX_WINDIR if set and not
// empty, else $XDG_CONFIG_HOME/kalmirax, else $HOME/.config/kalmirax.
// No trailing '/'. Not created here (the INI writer creates it).
std::string windows_directory();

// The full path of the running program file (/proc/self/exe); "" if unknown.
std::string program_file();

// s cut at its last '/' or '\\' (the separator removed); "" when s has none.
std::string cut_at_last_separator(const std::string& s);

// a + "/" + b (no doubled separator when a already ends in one; b alone when a is "").
std::string join_path(const std::string& a, const std::string& b);

}  // namespace kmx::plat
