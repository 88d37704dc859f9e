// backend.h -- choosing the platform backend at start-up.
//
// Every program starts exactly one backend before it touches a window, a
// timer, a palette or a message box:
//   Desktop   the real desktop: a window of the desktop the program was
//             built for (SDL2 here), real time, real cursor, real message
//             boxes, real program starts.
//   Headless  no display at all: the screen is a block of memory, the tick
//             count only moves when a test says so, message boxes and
//             program starts are recorded (platform/testing.h reads them).
// The INI calls (platform/ini.h) work the same under both and need no backend.
#pragma once

namespace kmx::plat {

enum class Backend { Desktop, Headless };

// Starts the backend. False (with a line on stderr) when the desktop cannot
// start (no video driver, or a program built without one); the headless
// backend always starts. Starting again after shutdown() is allowed (tests
// start a fresh headless backend per case).
bool start(Backend which);

// Destroys every window, timer, surface and palette still alive and stops
// the backend. Harmless when nothing is started.
void shutdown();

bool started();
Backend backend();

// The window saver mode shows in instead of a window of its own: a preview
// pane (--window-id), or 0 for the one XSCREENSAVER_WINDOW names, if any.
// Set before start(); the desktop backend's first window takes it.
void set_host_window(unsigned long xid);
unsigned long host_window();

}  // namespace kmx::plat
