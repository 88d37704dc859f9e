/*
 * Keeps the globals that describe the current 8-bit frame and recomputes them together. Attaching
 * stores the size first, since the derived values and the row table come from picw and pich.
 * Pixels and marks are only pointed to, not freed here.
 */
#include "dib/framebuf.h"

#include <cstddef>

#include "dib/httables.h"

namespace kmx {

int picw = 320, pich = 200;
int picw1 = 160, pich1 = 100;
int picw_1 = 319, pich_1 = 199;
uint8_t* yaddar[kMaxFrameSide];
uint8_t* transa = nullptr;
pal_entry_s peEntry[256];
int Orientation = 1;
int iminv = 1;

void framebuf_derive() {
    picw1 = picw / 2;
    pich1 = pich / 2;
    picw_1 = picw - 1;
    pich_1 = pich - 1;
}

void frame_size_rule(int& w, int& h) {
    // The limits are themselves multiples, so clamping after the cut keeps the rule: 1000 gives
    // 992, 10 gives 0, then 16.
    w -= w % 16;
    h -= h % 4;
    if (w < 16) w = 16;
    if (w > kMaxFrameSide) w = kMaxFrameSide;
    if (h < 4) h = 4;
    if (h > kMaxFrameSide) h = kMaxFrameSide;
}

void framebuf_rows(uint8_t* pixels) {
    // Runs over the whole table so that rows left from a taller frame become null.
    for (int y = 0; y < kMaxFrameSide; y++)
        yaddar[y] = pixels && y < pich ? pixels + size_t(y) * size_t(picw) : nullptr;
}

void framebuf_attach(int w, int h, uint8_t* pixels, uint8_t* marks) {
    picw = w;
    pich = h;
    framebuf_derive();
    framebuf_rows(pixels);
    transa = marks;
}

void framebuf_halftone() {
    uint8_t pal[256][4];
    DibHalftonePalette(pal);
    for (int i = 0; i < 256; i++) peEntry[i] = {pal[i][0], pal[i][1], pal[i][2], pal[i][3]};
}

void fit_frame(int& w, int& h, int into_w, int into_h) {
    if (w <= 0 || h <= 0 || into_w <= 0 || into_h <= 0 || (w <= into_w && h <= into_h)) return;
    // Whichever side meets its limit first sets the scale.
    if (int64_t(w) * into_h >= int64_t(h) * into_w) {
        h = int(int64_t(h) * into_w / w);
        w = into_w;
    } else {
        // 800x600 into 320x200 comes here (160000 < 192000) and gives 266x200.
        w = int(int64_t(w) * into_h / h);
        h = into_h;
    }
}

}  // namespace kmx
