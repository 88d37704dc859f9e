// command_line.h -- which command lines start which mode. kalmirax and the
// launcher read their command line by these rules, so the launcher never
// starts a mode kalmirax would not choose itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kmx::plat {

// True for exactly "/s", "-s", "/S", "-S" (the arguments after the program
// name joined by single blanks); every other line, a preview switch with its
// window number included, opens the settings.
bool is_saver_command_line(const std::string& cmdline);

// The arguments after the program name joined by single blanks: the one
// command line the saver's own rules read.
std::string join_arguments(int argc, char** argv);

// How a program of ours was asked to start, beside the saver's own command
// lines: the conventions of the Linux screen-saver daemons' hacks, and the
// --help and --version every program answers.
struct HackCommand {
    enum class Kind {
        Classic,        // none of the below: the saver's own command lines (/s, /c, ...) decide
        Hack,           // -root / -window-id: saver mode in the daemon's or the named window
        Help,
        Version,
        Bad,            // a hack option without its value; error says which
    };
    Kind kind = Kind::Classic;
    bool root = false;              // -root / --root
    unsigned long window_id = 0;    // -window-id / --window-id ID (0: none)
    std::string display;            // -display / --display host:n ("" none)
    std::string error;
};

// Reads the arguments after the program name. -root, --root, -window-id ID
// and --window-id ID (ID decimal, or hexadecimal after "0x") make a hack
// command; with one of them, every other option a daemon may add (-display
// D, -visual V, -fps, -install and the like) is taken and ignored. --help
// (-h, -help) and --version anywhere win over the rest.
HackCommand read_hack_command(const std::vector<std::string>& args);

// The screen-saver command lines of Windows beside the saver's own:
//   "/s" (as above)            Saver
//   "/p HWND", "/p:HWND"       Preview: play inside window HWND
//   "/c", "/c:HWND", nothing,
//   anything else              Settings (owned by HWND when given)
// The switch letter in either case, after "/" or "-"; HWND a decimal number
// (0 or one that does not fit is no window).
enum class RunMode { Saver, Settings, Preview };
struct ModeRequest {
    RunMode mode = RunMode::Settings;
    uintptr_t window = 0;               // Preview: the window to play in; Settings: the owner, or 0
};
ModeRequest parse_mode(const std::string& cmdline);

}  // namespace kmx::plat
