// display.h -- what the display is, the screen size and the mouse cursor.
#pragma once
#include <vector>

namespace kmx::plat {

struct DisplayInfo {
    bool available = false;             // false: no display could be asked
    int bits_per_pixel = 0;
    int planes = 0;
    bool palette = false;               // a palette display
};

// The desktop backend shows every byte through the emulated system palette, so it
// reports 8 bits, 1 plane, palette. Headless: settable (testing::set_display),
// default the same.
DisplayInfo display_info();

// The screen's size in pixels (the embedding window's size when
// XSCREENSAVER_WINDOW names one). Headless: settable, default 640 x 480.
void screen_size(int* width, int* height);

// The monitors of the desktop in its coordinates, the primary (the one
// screen_size() describes) first; one when there is a single screen or the
// saver shows in a host's window. Headless: settable, default one monitor
// of screen_size().
struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<Monitor> monitors();

// Raises (show) or lowers the cursor's display count by one and returns the
// new count. The cursor is visible while the count is >= 0; it starts at 0.
int show_cursor(bool show);
int cursor_count();

}  // namespace kmx::plat
