// picture.cpp -- the picture window's state, shown by the desktop or kept
// for tests.
#include "platform/picture.h"

#include "platform/desktop.h"
#include "platform/dialog_internal.h"

namespace kmx::plat {

int run_picture_window(const std::string& title, int width, int height, const Picture& first,
                       unsigned delay_ms, const PictureJob& job) {
    // Lives on this stack frame, so the pointer handed to the job dies when this call returns.
    PictureWindow w;
    w.title = title;
    w.width = width;
    w.height = height;
    w.picture = first;
    // Asked before the toolkit, so a headless run needs no display and still runs the job.
    if (headless_dialogs()) return headless_picture_run(&w, job);
    if (!desktop::toolkit_available()) return -1;
    return desktop::run_picture_window(&w, delay_ms, job);
}

void show_picture(PictureWindow* w, const Picture& p) {
    w->picture = p;
    // Without a native window the new picture is only stored.
    if (w->native) desktop::picture_changed(w, true);
}

void redraw_picture(PictureWindow* w) {
    w->redraws++;
    if (w->native) desktop::picture_changed(w, false);
}

}  // namespace kmx::plat
