#include "dib/framebuf.h"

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
    w -= w % 16;
    h -= h % 4;
    if (w < 16) w = 16;
    if (w > kMaxFrameSide) w = kMaxFrameSide;
    if (h < 4) h = 4;
    if (h > kMaxFrameSide) h = kMaxFrameSide;
}

}  // namespace kmx
