// picture.h -- a plain window that shows a picture the program describes
// and runs one job from its own loop: the installer's main window.
//
// The picture is filled rectangles in drawing order, then sunken frames
// with a label. The job may run dialogs and message boxes; they open over
// the window. Under Headless there is no window: the job runs at once and
// what it showed is kept for tests (platform/dialog_testing.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kmx::plat {

struct PictureWindow;                   // opaque; valid while the job runs

struct PictureFill {
    int x0, y0, x1, y1;                 // [x0, x1) x [y0, y1)
    unsigned char r, g, b;
};

// A sunken edge around x, y, w, h, and a label in the dialogs' 14 px text
// whose top-left corner is at label_x, label_y.
struct PictureFrame {
    int x, y, w, h;
    std::string label;
    int label_x, label_y;
};

struct Picture {
    std::vector<PictureFill> fills;
    std::vector<PictureFrame> frames;
};

using PictureJob = std::function<int(PictureWindow*)>;

// Opens a window of width x height titled title showing first and, delay_ms
// after it is shown, runs job from its loop; the window closes when the job
// returns. Returns the job's result, or -1 without running it when no
// window can be shown (no display).
int run_picture_window(const std::string& title, int width, int height, const Picture& first,
                       unsigned delay_ms, const PictureJob& job);
// Shows p at once in place of the window's picture.
void show_picture(PictureWindow* w, const Picture& p);
// Draws the picture again when the loop next runs (after a dialog covered it).
void redraw_picture(PictureWindow* w);

}  // namespace kmx::plat
