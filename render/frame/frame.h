// frame.h -- draws one frame: render list, background, then the draw chain,
// single entries triangle by triangle in their view order and overlapping
// groups interleaved in painter's order.
#pragma once

namespace kmx {

void render(void* hdc);                 // hdc is not used for drawing

// Screen-space tests of the group merge.
int pointinseg(int x1, int y1, int x2, int y2, int x3, int y3, int sx1, int sy1);
int pointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3, int ssx1, int ssy1);
int anypointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3,
                  int ssx1, int ssy1, int ssx2, int ssy2, int ssx3, int ssy3);
int interseg(float sx1, float sy1, float vz1, float sx2, float sy2, float vz2,
             float ssx1, float ssy1, float svz1, float ssx2, float ssy2, float svz2);
int intertri(int sx1, int sy1, float vz1, int sx2, int sy2, float vz2, int sx3, int sy3, float vz3,
             int ssx1, int ssy1, float svz1, int ssx2, int ssy2, float svz2,
             int ssx3, int ssy3, float svz3);

}  // namespace kmx
