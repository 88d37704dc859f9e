// xwindow.h -- questions about X windows that SDL cannot answer safely.
#pragma once

namespace kmx::plat {

// True when the X server of $DISPLAY has a window with this id. SDL takes a
// foreign window on trust, and Xlib ends the program on the first request
// about one that does not exist (a stale XSCREENSAVER_WINDOW), so the window
// is asked about here first, with the error caught.
bool x_window_exists(unsigned long xid);

}  // namespace kmx::plat
