// main.cpp -- kalmirax: the viewer and screen saver. "/S" (or "/s", "-s",
// "-S") plays the playlist full screen; so do the daemon hacks' "-root" (in
// the daemon's window) and "-window-id ID" (in that window); anything else
// opens the settings.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "io/system.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/dialog.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/spawn.h"

namespace {

#ifdef _WIN32
const char kUsage[] =
    "usage: kalmirax /S               the screen saver, full screen\n"
    "       kalmirax /p HWND          its preview inside window HWND (also /p:HWND)\n"
    "       kalmirax [/C]             the settings: the playlist, frame rate, order, display\n"
    "       kalmirax /c:HWND          the settings, owned by window HWND\n"
    "The settings are in KALMIRAX.INI in %KALMIRAX_WINDIR%, else %APPDATA%\\Kalmirax.\n";
#else
const char kUsage[] =
    "usage: kalmirax /S               the screen saver, full screen on every monitor\n"
    "       kalmirax --root           the screen saver in the window XSCREENSAVER_WINDOW names\n"
    "                                 (a screen-saver daemon's), else full screen\n"
    "       kalmirax --window-id ID   the screen saver in window ID (decimal or 0x hex)\n"
    "       kalmirax [/C]             the settings: the playlist, frame rate, order, display\n"
    "Other options a daemon passes to its hacks (--display D, --visual V, --fps, ...) are\n"
    "accepted beside --root and --window-id. SIGTERM, SIGINT and SIGHUP end it with status 0.\n"
    "The settings are in KALMIRAX.INI in $KALMIRAX_WINDIR, else $XDG_CONFIG_HOME/kalmirax,\n"
    "else ~/.config/kalmirax.\n";
#endif

}  // namespace

int main(int argc, char** argv) {
    kmx::io::attach_parent_console();
    kmx::io::Utf8Arguments utf8(argc, argv);
    argc = utf8.argc();
    argv = utf8.argv();
    using kmx::plat::HackCommand;
    const HackCommand hack = kmx::plat::read_hack_command(std::vector<std::string>(argv + 1, argv + argc));
    switch (hack.kind) {
    case HackCommand::Kind::Help: std::fputs(kUsage, stdout); return 0;
    case HackCommand::Kind::Version: std::printf("kalmirax %s\n", KMX_VERSION); return 0;
    case HackCommand::Kind::Bad: std::fprintf(stderr, "kalmirax: %s\n", hack.error.c_str()); return 2;
    default: break;
    }
#ifndef _WIN32
    if (!hack.display.empty()) setenv("DISPLAY", hack.display.c_str(), 1);
#endif
    std::string cmd = kmx::plat::join_arguments(argc, argv);
    if (hack.kind == HackCommand::Kind::Hack) {
        // The daemon's conventions are one more way to ask for saver mode.
        kmx::plat::set_host_window(hack.window_id);
        cmd = "/S";
    } else {
        // The screen-saver command lines of Windows: "/p HWND" previews in
        // that window, "/c:HWND" opens the settings owned by it.
        const kmx::plat::ModeRequest mode = kmx::plat::parse_mode(cmd);
        if (mode.mode == kmx::plat::RunMode::Preview) {
            kmx::plat::set_host_window((unsigned long)mode.window);
            cmd = "/S";
        } else if (mode.mode == kmx::plat::RunMode::Settings && mode.window) {
            kmx::plat::set_dialog_owner(mode.window);
        }
    }
    kmx::plat::remember_arguments(argc, argv);
    kmx::plat::end_on_signals();
    if (!kmx::plat::require_windows_directory("kalmirax")) return 1;
    if (!kmx::plat::start(kmx::plat::Backend::Desktop)) return 1;
    // Every input's own memory failure is its one-line error; should one
    // still escape, the program ends with a line, not an abort.
    try {
        int rc = kmx::WinMain(cmd);
        kmx::plat::shutdown();
        return rc;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kalmirax: out of memory\n");
        return 1;
    }
}
