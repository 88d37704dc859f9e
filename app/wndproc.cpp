// wndproc.cpp -- AppWndProc: the main window's messages, the creation,
// rebuild, tick and destruction handlers, and the screen-saver input rule.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/monitors.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace kmx {

using plat::Msg;

namespace {

void hide_cursor_fully() {
    while (plat::show_cursor(false) >= 0) {
    }
}

void show_cursor_fully() {
    while (plat::show_cursor(true) < 0) {
    }
}

// ---- creation -------------------------------------------------------------

long on_create(plat::Window* hwnd) {
    hwndApp = hwnd;
    srand15(plat::tick_count());
    playlist_load();
    bypassd = 1;
    ddur = 0;
    FirstTime = LastTime = plat::tick_count();
    if (aspeed < 1) aspeed = 1;
    maintime = plat::set_timer(hwnd, kFrameTimer, frame_interval(aspeed));
    playlist_first();
    if (!plat::timer_caps(&tc)) {
        plat::message_box(hwnd, "MM timer not found - terminating.", "Error", plat::BoxButtons::Ok,
                          plat::BoxIcon::Stop);
        plat::destroy_window(hwnd);
        return -1;
    }
    nTimerRes = tc.period_min < 1 ? 1 : tc.period_min;
    if (nTimerRes > tc.period_max) nTimerRes = tc.period_max;
    plat::begin_timer_period(nTimerRes);
    return 0;
}

// ---- frame-buffer rebuild -----------------------------------------------

// After a failed allocation nothing may be drawn until the next rebuild
// succeeds: the scene goes, so the ticks find nothing loaded.
void nothing_loaded(const char* what) {
    std::fprintf(stderr, "kalmirax: cannot allocate the %s for a %d x %d frame; nothing is drawn\n",
                 what, picw, pich);
    deleterenlstruct();
    deletefilestruct();
}

void describe_image(int w, int h) {
    image.bi.biWidth = w;
    image.bi.biHeight = h * Orientation;
    image.bi.biSizeImage = uint32_t(w) * uint32_t(h);
}

void rebuild(plat::Window* hwnd) {
    // The saver hides the cursor; settings mode shows it.
    if (noproc == 0) hide_cursor_fully();
    else show_cursor_fully();

    int sw = 0, sh = 0;
    plat::client_size(hwnd, &sw, &sh);
    if (amode == 6) {
        picw = sw;
        pich = sh;
    }
    // A host's window (a preview pane, a small embedding) shows the whole
    // picture: rendered at the size that fits, so it is the same frame,
    // smaller. A screen of our own shows it unscaled, as ever.
    if (plat::window_embedded(hwnd)) fit_frame(picw, pich, sw, sh);
    frame_size_rule(picw, pich);
    framebuf_derive();

    playlist_place(sw, sh);
    monitors_place();

    if (sbackground == 2) createbg();
    else calcmaxt();

    app_allocate_transa(size_t(picw) * size_t(pich));

    // The frame bitmap; the first time also its header and colour table.
    if (!hdcImage) {
        int o = 1;
        Orientation = plat::recommended_orientation(&o) && o < 0 ? -1 : 1;
        image.bi = {};
        image.bi.biSize = 40;
        image.bi.biPlanes = 1;
        image.bi.biBitCount = 8;
        image.bi.biCompression = 0;
        LogicalPalette.Version = 0x300;
        LogicalPalette.NumberOfEntries = 256;
        plat::system_palette(LogicalPalette.aEntries);
        for (int i = 0; i < 256; i++)
            image.aColors[i] = {LogicalPalette.aEntries[i].blue, LogicalPalette.aEntries[i].green,
                                LogicalPalette.aEntries[i].red, 0};
    }
    plat::Surface* fresh = plat::create_surface(picw, pich, Orientation);
    if (!fresh) nothing_loaded("frame bitmap");
    else if (!transa) nothing_loaded("transparency plane");
    if (fresh) {
        plat::destroy_surface(hdcImage);
        hdcImage = fresh;
    } else if (hdcImage) {
        // The bitmap of the last rebuild stays in use: the frame takes its
        // size back, so the row table cannot point past it.
        picw = plat::surface_width(hdcImage);
        pich = plat::surface_height(hdcImage);
        framebuf_derive();
        app_allocate_transa(size_t(picw) * size_t(pich));
    }
    image.dptr = plat::surface_pixels(hdcImage);
    describe_image(picw, pich);

    // Row table, only over a bitmap that exists.
    framebuf_rows(image.dptr);

    // The excess of the fill is clipped by the surface.
    plat::fill_surface(hdcImage, 0, 0, picw + 16, pich + 4, 0);
    // Only frames write the surface from here to the next rebuild (and the
    // next fill finds it black, not showing the last frame).
    keepbackground(image.dptr);

    // The next frame blacks out the whole screen first.
    ftsw = 1;
    bypassd = 0;
}

// ---- frame tick -------------------------------------------------------------

// Starts a fresh copy in saver mode; this one closes only once that runs.
bool restart() {
    std::string program = plat::join_path(instdir, kProgramFile);
    if (plat::window_embedded(hwndApp)) {
        // A daemon's hack: the fresh copy takes this one's place, with the
        // same arguments, so the daemon still ends it (a copy of its own
        // would outlive the daemon's signal, drawing in its window).
        std::vector<std::string> argv{program};
        const std::vector<std::string>& args = plat::remembered_arguments();
        if (args.empty()) argv.push_back("/S");
        argv.insert(argv.end(), args.begin(), args.end());
        plat::replace_program(program, argv);
        std::fprintf(stderr, "kalmirax: the three-hour restart failed; trying again in three hours\n");
        FirstTime = plat::tick_count();
        return false;
    }
    if (!plat::spawn_program(program, {program, "/S"})) {
        std::fprintf(stderr, "kalmirax: the three-hour restart failed; trying again in three hours\n");
        FirstTime = plat::tick_count();
        return false;
    }
    plat::post_message(hwndApp, Msg::Close);
    return true;
}

long on_timer(plat::Window* hwnd, Msg msg, uintptr_t wParam, intptr_t lParam) {
    uint32_t now = plat::tick_count();
    diffTime = now - FirstTime;
    if (diffTime > kRestartAfter) {
        restart();
        return plat::default_procedure(hwnd, msg, wParam, lParam);
    }
    if (ftan == 1 || playlist_switch_due(now)) {
        playlist_switch();
        return 0;
    }
    if (bypassd != 1 && file_no_obj > 0) {
        plat::invalidate_window(hwnd, false);
        plat::realise_palette(hpalApp, hwnd);
        AppPaint(hwnd, nullptr);
        plat::validate_window(hwnd);
        anim_zoom_light_step();
        return 0;
    }
    return plat::default_procedure(hwnd, msg, wParam, lParam);
}

// ---- destruction ----------------------------------------------------------

long on_destroy(plat::Window* hwnd) {
    plat::post_quit(0);
    show_cursor_fully();
    AppExit(hwnd);
    return 0;
}

// Selects the halftone palette again when another program took the slots.
long on_palette(plat::Window* hwnd) {
    int changed = hpalApp ? plat::realise_palette(hpalApp, hwnd) : 0;
    if (changed > 0) {
        plat::invalidate_window(hwnd, true);
        return 1;
    }
    return 0;
}

void post_close(plat::Window* hwnd) { plat::post_message(hwnd, Msg::Close); }

}  // namespace

long AppWndProc(plat::Window* hwnd, Msg msg, uintptr_t wParam, intptr_t lParam) {
    if (Configuring == 1) {
        Configuring = 0;
        post_close(hwnd);
        return plat::default_procedure(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
    case Msg::Create:
        if (on_create(hwnd) != 0) return -1;
        break;
    case Msg::Destroy:
        return on_destroy(hwnd);
    case Msg::Size:
        rebuild(hwnd);
        break;
    case Msg::Activate:
    case Msg::ActivateApp:
        fAppActive = int(wParam & 0xFFFF);
        if (noproc == 1) return 1;
        if (fAppActive == 0) post_close(hwnd);
        break;
    case Msg::EraseBackground:
        return 1;
    case Msg::KeyDown:
    case Msg::LeftButtonDown:
    case Msg::RightButtonDown:
        post_close(hwnd);
        break;
    case Msg::MouseMove:
        if (ftmc < 2) ftmc++;
        else post_close(hwnd);
        break;
    case Msg::SysCommand:
        if (wParam == plat::kSysCommandScreenSave) return 1;
        break;
    case Msg::Timer:
        return on_timer(hwnd, msg, wParam, lParam);
    case Msg::QueryNewPalette:
        return on_palette(hwnd);
    case Msg::PaletteChanged:
        if (plat::window_of(wParam) == hwnd) break;
        return on_palette(hwnd);
    default:
        break;
    }
    return plat::default_procedure(hwnd, msg, wParam, lParam);
}

}  // namespace kmx
