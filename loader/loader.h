// loader.h -- kalmirax-loader: the screen-saver entry that finds the
// installed kalmirax through the INI file and starts it in run or configure
// mode. Header-only, so the program and its tests share one copy.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/ini.h"
#include "platform/spawn.h"

namespace kmx::loader {

struct Command {
    std::string program;                // install directory + "/kalmirax"
    std::vector<std::string> argv;      // {program, "/S" or "/C"}
};

// The start of kalmirax for this command line and install directory. The
// path is a string of its own, so a long directory cannot overrun anything;
// an empty directory names the root's "/kalmirax".
inline Command command_for(const std::string& cmdline, const std::string& installdir) {
    Command c;
#ifdef _WIN32
    // Windows starts the screen saver with "/s", "/c[:HWND]" or "/p HWND".
    // A preview starts the preview: settings mode there would open the
    // dialog whenever the user merely selects the saver in the list.
    c.program = installdir + "\\kalmirax.exe";
    const plat::ModeRequest m = plat::parse_mode(cmdline);
    if (m.mode == plat::RunMode::Saver) c.argv = {c.program, "/S"};
    else if (m.mode == plat::RunMode::Preview) c.argv = {c.program, "/p", std::to_string(m.window)};
    else if (m.window) c.argv = {c.program, "/c:" + std::to_string(m.window)};
    else c.argv = {c.program, "/C"};
#else
    c.program = installdir + "/kalmirax";
    c.argv = {c.program, plat::is_saver_command_line(cmdline) ? "/S" : "/C"};
#endif
    return c;
}

// The whole loader: 0 once kalmirax runs, 1 when it could not be started
// (the platform's start prints the reason).
inline int loader_main(const std::string& cmdline) {
    const std::string dir =
        plat::ini_get_string(plat::kIniFile, "Misc", "InstallDirectory", "", plat::kNoLimit);
    // Without an install directory there is nothing to start: say so, and how
    // to install, rather than fail to start "/kalmirax".
    if (dir.empty()) {
        std::fprintf(stderr,
                     "kalmirax-loader: Kalmirax is not installed (%s names no InstallDirectory); install it "
                     "with kalmirax-setup, e.g. kalmirax-setup --target ~/.local/share/kalmirax --yes\n",
                     plat::ini_path(plat::kIniFile).c_str());
        return 1;
    }
    const Command c = command_for(cmdline, dir);
    return plat::spawn_program(c.program, c.argv) ? 0 : 1;
}

}  // namespace kmx::loader
