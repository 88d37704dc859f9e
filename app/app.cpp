// app.cpp -- the shell's state, WinMain and the start-up of AppInit.
#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "app/monitors.h"
#include "app/playlist.h"
#include "dib/bigblock.h"
#include "dib/framebuf.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/display.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "scene/model.h"
#include "scene/report.h"
#include "scene/settings.h"

namespace kmx {

image_s image;
plat::Surface* hdcImage = nullptr;
logical_palette_s LogicalPalette;
plat::Window* hwndApp = nullptr;
plat::Palette* hpalApp = nullptr;
int noproc = 0;
int Configuring = 0;
int bypassd = 0;
int ftsw = 1;
int ftan = 1;
int fAppActive = 0;
int ftmc = 0;
unsigned maintime = 0;
unsigned nTimerRes = 0;
plat::TimerCaps tc;
uint32_t FirstTime = 0;
uint32_t LastTime = 0;
uint32_t diffTime = 0;

static uint32_t rand_state = 1;

void srand15(unsigned seed) { rand_state = seed; }

int rand15() {
    rand_state = rand_state * 214013u + 2531011u;
    return int((rand_state >> 16) & 0x7FFF);
}

void app_reset() {
    keepbackground(nullptr);
    monitors_reset();
    image = {};
    hdcImage = nullptr;
    LogicalPalette = {};
    hwndApp = nullptr;
    hpalApp = nullptr;
    noproc = Configuring = bypassd = 0;
    ftsw = ftan = 1;
    fAppActive = ftmc = 0;
    maintime = nTimerRes = 0;
    tc = {};
    FirstTime = LastTime = diffTime = 0;
    rand_state = 1;
    app_release_transa();
    Orientation = 1;
}

// The plane the last rebuild allocated; released by the next rebuild, by
// AppExit and by app_reset (also when a test pointed transa elsewhere).
static uint8_t* shell_transa = nullptr;

uint8_t* app_allocate_transa(size_t bytes) {
    app_release_transa();
    forgetframe();                      // new memory may hold anything, even at the same address
    shell_transa = static_cast<uint8_t*>(bigblock_alloc(bytes));
    transa = shell_transa;
    return transa;
}

void app_release_transa() {
    if (transa == shell_transa) transa = nullptr;
    bigblock_free(shell_transa);
    shell_transa = nullptr;
}

unsigned frame_interval(int speed) {
    if (speed < 1) speed = 1;
    float ms = 1.0f / float(speed) * 1000.0f;
    unsigned t = unsigned(ms);
    return t < 1 ? 1 : t;
}

void frame_timer_stop() {
    if (maintime) plat::kill_timer(hwndApp, maintime);
}

void frame_timer_start() {
    if (aspeed < 1) aspeed = 1;
    maintime = plat::set_timer(hwndApp, kFrameTimer, frame_interval(aspeed));
}

// In a daemon's window or a preview no box can reach the user and the
// saver must not end on its own: a missing map is one line on stderr, and
// the scene is given up (the entry plays black until the next switch), as a
// malformed scene is.
static bool boxes_unseen() { return noproc == 0 && plat::window_embedded(hwndApp); }

static void show_box(const char* text, const char* caption) {
    if (!boxes_unseen()) {
        plat::message_box(nullptr, text, caption);
        return;
    }
    // "Map Not Found(2)" ends the scene's loading: the playlist names it.
    if (std::string(caption) == "Map Not Found(2)") return;
    static std::set<std::string> said;
    if (said.insert(text).second) std::fprintf(stderr, "kalmirax: %s: %s\n", caption, text);
}

static void end_now(int status) {
    if (!boxes_unseen()) plat::end_process(status);
}

void ClearSystemPalette() { plat::clear_system_palette(); }

bool AppInit(const std::string& szCmdLine) {
    const plat::IniSnapshot ini(kIniFile);
    iminv = ini.get_int("Misc", "Normal", 1);

    // Start-up values.
    picw = 320;
    pich = 200;
    focl = 1.93f;
    CamFHeight = 1.7f;
    movem = 0;
    maxmpass = 3;
    rmergesw = 0;
    sbackground = 0;

    // Directories: real paths, never cut to a length.
    std::string exedir = plat::cut_at_last_separator(plat::program_file());
    instdir = ini.get_string("Misc", "InstallDirectory", exedir);
    mapsdir = ini.get_string("Misc", "MapsDirectory", exedir + "/MAPS");
    sbackgroundbmp = ini.get_string("Misc", "BackgroundMap", exedir + "/BGROUND.BMP");

    bgred = bggreen = bgblue = 0;
    calcmaxt();

    frame_size_rule(picw, pich);
    framebuf_derive();
    ltal = 1.5707964f;
    ltaz = 0.0f;

    // The picture is made of palette indices: only a palette display shows it.
    plat::DisplayInfo d = plat::display_info();
    if (d.available && !(d.bits_per_pixel * d.planes == 8 && d.palette)) {
        plat::message_box(nullptr, "Change display to 256 colors.", "Unsupported Display");
        return false;
    }

    // The scene reader's messages and program end go through the platform.
    kmx_message_box = show_box;
    kmx_fatal_exit = end_now;

    if (!plat::class_registered(szAppName) &&
        !plat::register_class({szAppName, AppWndProc, szAppName}))
        return false;

    // A cleared system palette takes the halftone palette in its own order.
    ClearSystemPalette();
    framebuf_halftone();
    plat::Colour entries[plat::kPaletteSize];
    for (int i = 0; i < 256; i++)
        entries[i] = {peEntry[i].peRed, peEntry[i].peGreen, peEntry[i].peBlue, peEntry[i].peFlags};
    hpalApp = plat::create_palette(entries);

    // Creation runs the creation handler and the first rebuild.
    int sw = 0, sh = 0;
    plat::screen_size(&sw, &sh);
    hwndApp = plat::create_window(szAppName, "", 0, 0, sw, sh);

    noproc = 0;
    Configuring = 0;
    file_no_obj = 0;

    // Any other command line is settings mode: the dialog, then the end.
    if (!plat::is_saver_command_line(szCmdLine)) {
        while (plat::show_cursor(true) < 0) {
        }
        noproc = 1;
        Dialogpref_run(hwndApp);
        plat::invalidate_window(hwndApp, true);
    }

    // The settings dialog's end closed the window.
    if (!plat::is_window(hwndApp)) return false;
    // Saver mode on a screen of our own: every monitor shows it. The main
    // window is shown last, so it is the one that has the focus.
    if (noproc == 0 && !plat::window_embedded(hwndApp)) monitors_open();
    monitors_show();
    plat::show_window(hwndApp);
    return true;
}

int WinMain(const std::string& szCmdLine) {
    if (!AppInit(szCmdLine)) return 0;
    plat::Message m;
    while (plat::next_message(m)) plat::dispatch(m);
    return int(m.wparam);
}

}  // namespace kmx
