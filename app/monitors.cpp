// monitors.cpp -- the saver's windows on the monitors beyond the primary.
#include "app/monitors.h"

#include "app/anim/anim.h"
#include "app/app.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/display.h"
#include "platform/surface.h"
#include "scene/settings.h"

namespace kmx {

std::vector<MonitorView> monitor_views;

namespace {

// The playlist's placement globals hold one monitor's state at a time:
// the primary's, or, while a view is worked on, that view's.
struct Placement {
    int initpx, initpy, initvx, initvy, currpx, currpy, prevpx, prevpy, currvx, currvy;
};

Placement globals() { return {initpx, initpy, initvx, initvy, currpx, currpy, prevpx, prevpy, currvx, currvy}; }

void set_globals(const Placement& p) {
    initpx = p.initpx, initpy = p.initpy, initvx = p.initvx, initvy = p.initvy;
    currpx = p.currpx, currpy = p.currpy, prevpx = p.prevpx, prevpy = p.prevpy;
    currvx = p.currvx, currvy = p.currvy;
}

Placement of(const MonitorView& v) {
    return {v.initpx, v.initpy, v.initvx, v.initvy, v.currpx, v.currpy, v.prevpx, v.prevpy, v.currvx, v.currvy};
}

void store(MonitorView& v, const Placement& p) {
    v.initpx = p.initpx, v.initpy = p.initpy, v.initvx = p.initvx, v.initvy = p.initvy;
    v.currpx = p.currpx, v.currpy = p.currpy, v.prevpx = p.prevpx, v.prevpy = p.prevpy;
    v.currvx = p.currvx, v.currvy = p.currvy;
}

// Runs f on view v's placement through the playlist's own rules.
template <class F>
void with_placement(MonitorView& v, F f) {
    const Placement primary = globals();
    set_globals(of(v));
    f();
    store(v, globals());
    set_globals(primary);
}

void end_saver() {
    if (hwndApp) plat::post_message(hwndApp, plat::Msg::Close);
}

}  // namespace

void monitors_open() {
    monitors_reset();
    const std::vector<plat::Monitor> all = plat::monitors();
    if (all.size() < 2) return;
    if (!plat::class_registered(kMonitorClass)) plat::register_class({kMonitorClass, MonitorWndProc, szAppName});
    for (size_t i = 1; i < all.size(); i++) {
        const plat::Monitor& m = all[i];
        plat::Window* w = plat::create_window(kMonitorClass, "", m.x, m.y, m.width, m.height);
        if (!w) continue;
        MonitorView v;
        v.window = w;
        plat::client_size(w, &v.width, &v.height);
        monitor_views.push_back(v);
    }
    monitors_place();
}

void monitors_show() {
    for (const MonitorView& v : monitor_views) plat::show_window(v.window);
}

void monitors_place() {
    for (MonitorView& v : monitor_views) {
        with_placement(v, [&] {
            playlist_place(v.width, v.height);
            // A full-screen picture is the primary's size: in the middle of
            // a monitor of another size.
            if (amode == 6) {
                initpx = currpx = prevpx = (v.width - picw) / 2;
                initpy = currpy = prevpy = (v.height - pich) / 2;
            }
        });
    }
}

void monitors_present(bool clear) {
    if (!hdcImage) return;
    for (MonitorView& v : monitor_views) {
        if (!plat::is_window(v.window)) continue;
        if (clear) plat::fill_window(v.window, 0, 0, v.width, v.height, 0);
        if (amode == 1 || amode == 2)
            plat::fill_window(v.window, v.prevpx, v.prevpy, v.prevpx + picw, v.prevpy + pich, 0);
        plat::copy_to_window(v.window, hdcImage, v.currpx, v.currpy, picw, pich);
        plat::present(v.window);
        if (amode == 1 || amode == 2) {
            // The primary's bounces alone turn the camera round.
            const float rot = CamRotRate;
            const int light = litsp;
            with_placement(v, [&] { playlist_bounce(v.width, v.height); });
            CamRotRate = rot;
            litsp = light;
        }
    }
}

void monitors_reset() { monitor_views.clear(); }

// The screen-saver input rule, for the whole saver: a key, a left or right
// click, or a mouse move past this window's own grace of two ends it.
long MonitorWndProc(plat::Window* hwnd, plat::Msg msg, uintptr_t wParam, intptr_t lParam) {
    using plat::Msg;
    switch (msg) {
    case Msg::KeyDown:
    case Msg::LeftButtonDown:
    case Msg::RightButtonDown: end_saver(); break;
    case Msg::MouseMove:
        for (MonitorView& v : monitor_views)
            if (v.window == hwnd && v.moves++ >= 2) end_saver();
        break;
    case Msg::Activate:
    case Msg::ActivateApp: return 0;   // focus moves between our own windows
    case Msg::EraseBackground: return 1;
    case Msg::Close: end_saver(); return 0;    // one of them closed: all of them end
    case Msg::SysCommand:
        if (wParam == plat::kSysCommandScreenSave) return 1;
        break;
    default: break;
    }
    return plat::default_procedure(hwnd, msg, wParam, lParam);
}

}  // namespace kmx
