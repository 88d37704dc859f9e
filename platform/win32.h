// win32.h -- what the Win32 backend offers its own tests: the command-line
// quoting of process starts. Windows only.
#pragma once
#include <string>
#include <vector>

namespace kmx::plat {

// The command line CreateProcessW gets for argv: each argument quoted by the
// rules the C run time's argument split undoes (CommandLineToArgvW), so every
// argument arrives exact: spaces, quotes, backslashes and "&" included.
std::wstring windows_command_line(const std::vector<std::string>& argv);

}  // namespace kmx::plat
