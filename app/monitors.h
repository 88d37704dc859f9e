// monitors.h -- the saver on every monitor. In our own full-screen saver
// mode each monitor beyond the primary gets a window of its own covering
// it; each shows the frame the main window shows (the same entry, the same
// camera, rendered once per tick) at a placement of its own, and any input
// on any of them ends the saver. A host's window (a daemon's, a preview) is
// the one screen: no monitor windows then.
#pragma once
#include <vector>

#include "platform/window.h"

namespace kmx {

inline constexpr const char* kMonitorClass = "KALMIRAX-MONITOR";

// One monitor beyond the primary: its window and the placement of the
// picture on it (the playlist's placement state, kept per monitor).
struct MonitorView {
    plat::Window* window = nullptr;
    int width = 0, height = 0;
    int initpx = 0, initpy = 0, initvx = 0, initvy = 0;
    int currpx = 0, currpy = 0, prevpx = 0, prevpy = 0, currvx = 0, currvy = 0;
    int moves = 0;                      // mouse moves ignored so far on it, 0..2
};
extern std::vector<MonitorView> monitor_views;

// Saver mode in windows of our own: a window on each further monitor (not
// shown yet). Nothing when there is one monitor.
void monitors_open();
void monitors_show();
// At each rebuild of the frame: the picture placed anew on each monitor.
void monitors_place();
// After the main window's presentation: the same frame on each monitor,
// the whole monitor blacked out first when clear; then the bouncing moves.
void monitors_present(bool clear);
// Forgets the windows (the platform destroys them with the rest).
void monitors_reset();

long MonitorWndProc(plat::Window* hwnd, plat::Msg msg, uintptr_t wParam, intptr_t lParam);

}  // namespace kmx
