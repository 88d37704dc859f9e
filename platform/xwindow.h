// xwindow.h -- questions about X windows that SDL cannot answer safely.
#pragma once

namespace kmx::plat {

// True when the X server of $DISPLAY has a window with this id. SDL takes a
// foreign window on trust, and Xlib ends the program on the first request
// about one that does not exist (a stale XSCREENSAVER_WINDOW), so the window
// is asked about here first, with the error caught.
bool x_window_exists(unsigned long xid);

// SDL's timer thread wakes the waiting event loop with an X SendEvent to a
// window; one that races the window's destruction at shutdown gets a
// BadWindow error, and Xlib's default handler ends the program with status 1.
// After this call such an error is ignored; every other X error goes to the
// handler that was installed before. Called before SDL starts, so that SDL's
// own handler, and the one SDL puts back when it ends, lead to this one.
void x_tolerate_stale_wakeups();

// From then on an X error about the host window xid (one the saver draws in
// but does not own) means its owner destroyed it while we drew: the program
// ends at once, quietly, with status 0, as the owner's signal would have
// ended it a moment later. A refused request for its input events (another
// client already takes the clicks) is ignored: the host owns its input.
void x_end_when_host_gone(unsigned long xid);

}  // namespace kmx::plat
