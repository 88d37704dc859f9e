// surface.h -- the 8-bit frame surface and the copy of it to a window.
//
// A frame surface is a block of width x height palette indices with direct
// pixel access, rows packed without gaps (row stride == width). Its bytes are
// shown through the emulated system palette (platform/palette.h): byte i
// shows system palette entry i.
//
// Orientation of the block: +1 bottom-up (row 0 is the bottom row of the
// picture on the screen), -1 top-down (row 0 at the top). The platform
// recommends bottom-up.
//
// The window keeps what was drawn into it (the screen), also 8-bit indices:
// every fill and copy is clipped to the window, as the desktop clips them,
// and a later palette change recolours what is shown.
#pragma once
#include <cstdint>

namespace kmx::plat {

struct Window;
struct Surface;                         // opaque

// The format the platform prefers: +1 (bottom-up) or -1. False when the
// platform has no preference (never on the desktop; settable under Headless).
bool recommended_orientation(int* orientation);

// A surface of w x h bytes, all 0. Null when w or h is not positive, when
// w x h exceeds 64 MiB, or when memory runs out (testing::fail_next_surface).
Surface* create_surface(int w, int h, int orientation);
void destroy_surface(Surface* s);       // null is ignored
uint8_t* surface_pixels(Surface* s);    // row y at surface_pixels(s) + y * width
int surface_width(const Surface* s);
int surface_height(const Surface* s);
int surface_orientation(const Surface* s);

// Fills the rectangle [x0, x1) x [y0, y1) of the block (row numbers of the
// block, not of the picture) with index; clipped to the surface.
void fill_surface(Surface* s, int x0, int y0, int x1, int y1, uint8_t index);

// Fills [x0, x1) x [y0, y1) of the window (client coordinates, y down) with
// index; clipped to the window.
void fill_window(Window* w, int x0, int y0, int x1, int y1, uint8_t index);

// Copies the src_w x src_h picture at the start of the surface unscaled to
// the window with its top-left corner at (x, y), honouring the surface's
// orientation; clipped to the surface and to the window (a picture placed
// partly off the screen shows its visible part).
void copy_to_window(Window* w, Surface* s, int x, int y, int src_w, int src_h);

// The caller's word on what it changed in the surface's pixels since its
// last word: in block row r at most the columns changes[r][0] to
// changes[r][1] (none when the first exceeds the second), for every row of
// the surface; null: anything. A copy to a window whose screen the last copy
// of this surface made, at the same place and size, and that nothing else
// drew into since, then compares only those columns with the screen: the
// rest of a saver's still background costs nothing. Any other copy compares
// the whole picture, as does every copy after writes no word covers (a
// fill_surface ends the word).
void surface_changed(Surface* s, const int32_t (*changes)[2]);

// Makes what was drawn into the window visible (Desktop: expands the changed
// part through the system palette into the window's 32-bit surface and shows
// it). Fills and copies mark their area; the frame is shown once per call.
void present(Window* w);

}  // namespace kmx::plat
