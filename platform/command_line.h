// command_line.h -- which command lines start saver mode. kalmirax and the
// launcher read their command line by this one rule, so the launcher never
// starts a mode kalmirax would not choose itself.
#pragma once
#include <string>

namespace kmx::plat {

// True for exactly "/s", "-s", "/S", "-S" (the arguments after the program
// name joined by single blanks); every other line, a preview switch with its
// window number included, opens the settings.
bool is_saver_command_line(const std::string& cmdline);

}  // namespace kmx::plat
