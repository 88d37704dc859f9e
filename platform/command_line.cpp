/*
 * Turns a program's arguments into a start mode by two separate sets of rules. read_hack_command
 * walks the arguments one by one for daemon options, help and version, and leaves the kind at
 * Classic when it finds none of them. parse_mode reads a single joined line, as join_arguments
 * builds it, and falls back to Settings for whatever it does not recognise. Both treat window
 * number 0 as no window, so the number parsers return 0 for bad input. Apart from these, the
 * arguments are kept in one process-wide list, empty until remember_arguments fills it.
 */
#include "platform/command_line.h"
#include "platform/spawn.h"

#include <cerrno>
#include <cstdlib>

namespace kmx::plat {

namespace {
std::vector<std::string> arguments;
}  // namespace

// argc must be at least 1, since the copy starts after the program name.
void remember_arguments(int argc, char** argv) { arguments.assign(argv + 1, argv + argc); }
const std::vector<std::string>& remembered_arguments() { return arguments; }

bool is_saver_command_line(const std::string& cmdline) {
    return cmdline == "/s" || cmdline == "-s" || cmdline == "/S" || cmdline == "-S";
}

// Nothing is quoted: {"/p", "12"} and {"/p 12"} both give "/p 12".
std::string join_arguments(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmd += ' ';
        cmd += argv[i];
    }
    return cmd;
}

namespace {

// "--name" and "-name" alike.
std::string option_name(const std::string& a) {
    if (a.size() > 2 && a[0] == '-' && a[1] == '-') return a.substr(2);
    if (a.size() > 1 && a[0] == '-') return a.substr(1);
    return "";
}

// The X toolkit options a daemon or a user may give a hack, with a value.
bool takes_value(const std::string& name) {
    static const char* const kValued[] = {"display", "visual", "geometry", "bg", "background", "fg",
                                          "foreground", "name", "xrm", "delay", "window-id"};
    for (const char* v : kValued)
        if (name == v) return true;
    return false;
}

// A window number: decimal, or hexadecimal after 0x; 0 for anything else.
unsigned long window_number(const std::string& s) {
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char* digits = s.c_str() + (hex ? 2 : 0);
    // strtoul would take a sign and wrap "-1" to a huge number, so signs are refused first.
    if (!*digits || *digits == '-' || *digits == '+' || *digits == ' ') return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(digits, &end, hex ? 16 : 10);
    return errno == 0 && end && *end == '\0' ? v : 0;
}

// A window number of the Windows command lines: decimal digits only, at
// most what a handle holds.
uintptr_t decimal_window(const std::string& s) {
    // Nineteen digits stay below 2^64, so a 64-bit uintptr_t cannot overflow in the loop.
    if (s.empty() || s.size() > 19) return 0;
    uintptr_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + uintptr_t(c - '0');
    }
    return v;
}

}  // namespace

HackCommand read_hack_command(const std::vector<std::string>& args) {
    HackCommand c;
    bool hack = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string name = option_name(args[i]);
        if (name == "help" || name == "h") {
            c.kind = HackCommand::Kind::Help;
            return c;
        }
        if (name == "version") {
            c.kind = HackCommand::Kind::Version;
            return c;
        }
        if (name == "root") {
            hack = c.root = true;
        } else if (name == "window-id") {
            hack = true;
            const std::string v = i + 1 < args.size() ? args[++i] : "";
            c.window_id = window_number(v);
            // The first error stays, even if a later window option is valid.
            if (c.window_id == 0 && c.error.empty())
                c.error = args[i - (v.empty() ? 0 : 1)] + " needs a window number, decimal or 0x hexadecimal" +
                          (v.empty() ? std::string() : ", not \"" + v + "\"");
        } else if (takes_value(name) && i + 1 < args.size()) {
            // The value is stepped over so that one like "-root" is not read as an option itself.
            if (name == "display") c.display = args[i + 1];
            i++;
        }
    }
    if (hack) c.kind = c.error.empty() ? HackCommand::Kind::Hack : HackCommand::Kind::Bad;
    return c;
}

ModeRequest parse_mode(const std::string& cmdline) {
    ModeRequest r;
    if (is_saver_command_line(cmdline)) {
        r.mode = RunMode::Saver;
        return r;
    }
    if (cmdline.size() < 2 || (cmdline[0] != '/' && cmdline[0] != '-')) return r;
    const char letter = cmdline[1];
    std::string rest = cmdline.substr(2);
    if (letter == 'p' || letter == 'P') {
        if (rest.empty() || (rest[0] != ':' && rest[0] != ' ')) return r;
        // "/p:12" has its number at index 1 of rest; "/p  12" has it after the last blank, at
        // index 2. Blanks alone give npos, hence no window and Settings.
        const size_t at = rest[0] == ':' ? 1 : rest.find_first_not_of(' ');
        const uintptr_t w = at == std::string::npos ? 0 : decimal_window(rest.substr(at));
        if (w) {
            r.mode = RunMode::Preview;
            r.window = w;
        }
        return r;
    }
    if ((letter == 'c' || letter == 'C') && rest.size() > 1 && rest[0] == ':') r.window = decimal_window(rest.substr(1));
    return r;
}

}  // namespace kmx::plat
