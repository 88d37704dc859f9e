#include "platform/command_line.h"

namespace kmx::plat {

bool is_saver_command_line(const std::string& cmdline) {
    return cmdline == "/s" || cmdline == "-s" || cmdline == "/S" || cmdline == "-S";
}

}  // namespace kmx::plat
