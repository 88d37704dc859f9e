// framebuf.h -- the 8-bit frame buffer every drawing routine writes.
//
// The application shell rebuilds it at every size change (picture size,
// row table, transparency plane); the background fill, the rasterizers, the
// clippers and the frame renderer address it only through these globals.
// Invariants after a rebuild: 16 <= picw <= 2048 and a multiple of 16,
// 4 <= pich <= 2048 and a multiple of 4, yaddar[y] == yaddar[0] + y*picw.
#pragma once
#include <cstdint>

namespace kmx {

constexpr int kMaxFrameSide = 2048;     // rows in yaddar, largest picw/pich

extern int picw, pich;                  // frame size in pixels
extern int picw1, pich1;                // picw/2, pich/2: screen centre
extern int picw_1, pich_1;              // picw-1, pich-1: last column, last row
extern uint8_t* yaddar[kMaxFrameSide];  // yaddar[y]: first byte of row y (y < pich)
extern uint8_t* transa;                 // picw*pich transparency marks, y*picw+x

// One palette entry, as the transparency rasterizers read it back.
struct pal_entry_s {
    uint8_t peRed, peGreen, peBlue, peFlags;
};
extern pal_entry_s peEntry[256];        // copy of the halftone palette (hpalApp)

extern int Orientation;                 // +1 bottom-up bitmap, -1 top-down; never 0
extern int iminv;                       // setting "Normal": 1 normal, 0 inverted

// Sets picw1, pich1, picw_1, pich_1 from picw and pich.
void framebuf_derive();

// The size rule of every rebuild: cut w to a multiple of 16 and h to a
// multiple of 4, then keep them in 16..2048 and 4..2048.
void frame_size_rule(int& w, int& h);

// The row table over picw x pich bytes at pixels, row y at pixels + y*picw
// (top row first in memory, whatever Orientation says of the screen); rows
// at and past pich are null, and so is every row without pixels.
void framebuf_rows(uint8_t* pixels);

// Attaches a frame of w x h bytes at pixels and its transparency plane
// (w*h bytes at marks): picw, pich and what derives from them, the row table
// and transa.
void framebuf_attach(int w, int h, uint8_t* pixels, uint8_t* marks);

// Loads the halftone palette into peEntry, as the transparency rasterizers
// read the colours behind a surface back from it.
void framebuf_halftone();

// A picture of w x h shown whole in a space of into_w x into_h (a preview
// pane, a small host window): when it is larger in either direction, the
// largest size of the same aspect that fits (rounded down); else unchanged.
void fit_frame(int& w, int& h, int into_w, int into_h);

}  // namespace kmx
