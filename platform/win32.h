// win32.h -- what the Win32 backend offers its own tests: the command-line
// quoting of process starts. Windows only.
#pragma once
#include <string>
#include <vector>

#include "platform/msgbox.h"

namespace kmx::plat {

// The command line CreateProcessW gets for argv: each argument quoted by the
// rules the C run time's argument split undoes (CommandLineToArgvW), so every
// argument arrives exact: spaces, quotes, backslashes and "&" included.
std::wstring windows_command_line(const std::vector<std::string>& argv);

// The system's message box owned by owner (an HWND; null: the active
// window), in front of everything; closing it answers as its last button.
BoxAnswer win32_message_box(void* owner, const std::string& text, const std::string& caption,
                            BoxButtons buttons, BoxIcon icon);

}  // namespace kmx::plat
