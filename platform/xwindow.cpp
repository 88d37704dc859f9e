// xwindow.cpp -- kept apart from the rest of the platform: Xlib's macros
// (None, Status, Window, True) would collide with our own names.
#include "platform/xwindow.h"

#include <unistd.h>

#include <X11/Xlib.h>

namespace kmx::plat {

namespace {
bool failed = false;
int note_error(Display*, XErrorEvent*) {
    failed = true;
    return 0;
}
}  // namespace

namespace {
XErrorHandler previous = nullptr;
unsigned long host = 0;
int skip_stale_wakeup(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow && e->request_code == 25 /* X_SendEvent */) return 0;
    if (host != 0 && e->resourceid == host) {
        if (e->error_code == BadAccess) return 0;
        _exit(0);
    }
    return previous ? previous(d, e) : 0;
}
// Once per process, before SDL's handler: SDL's calls the one it found, so
// ours stays in the chain through every start and end of SDL. (Installed
// again after SDL's, ours would call SDL's, which calls ours.)
void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previous = XSetErrorHandler(skip_stale_wakeup);
}
}  // namespace

void x_tolerate_stale_wakeups() { install(); }

void x_end_when_host_gone(unsigned long xid) {
    host = xid;
    install();
}

bool x_window_exists(unsigned long xid) {
    if (xid == 0) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    failed = false;
    XErrorHandler old = XSetErrorHandler(note_error);
    XWindowAttributes a;
    Status ok = XGetWindowAttributes(d, ::Window(xid), &a);
    XSync(d, False);
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return ok != 0 && !failed;
}

}  // namespace kmx::plat
