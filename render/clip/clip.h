// clip.h -- triangle clipping against the four side planes of the view
// pyramid (right, left, top, bottom; no near or far plane), projection to
// pixels and the rasterizer call. plane is the next plane to test (0 right,
// 1 left, 2 top, 3 bottom); callers pass 0. Each surviving piece sets the
// rasterizer input and calls render_tri, then marks reap->tri_vis.
//
// Whatever the input: a piece that keeps a vertex at z <= 0 (the triangle
// passes through the eye and is seen edge-on) is dropped, and projected
// positions are limited to 0..picw_1 and 0..pich_1 with a saturating
// conversion, so no coordinate outside the frame reaches a rasterizer.
// Needs vr, vl, vt, vb and camd for the current frame size (calcvt).
#pragma once

#include "render/raster/raster.h"

namespace kmx {

void clipt0(rasterizer_fn render_tri, int plane,
            float ux1, float uy1, float uz1, float ux2, float uy2, float uz2,
            float ux3, float uy3, float uz3, int sn1, int hl1);
void clipt1(rasterizer_fn render_tri, int plane,
            float ux1, float uy1, float uz1, int sn1, int hl1,
            float ux2, float uy2, float uz2, int sn2, int hl2,
            float ux3, float uy3, float uz3, int sn3, int hl3);
void clipt2(rasterizer_fn render_tri, int plane,
            float ux1, float uy1, float uz1, int sn1, int hl1, int stx1, int sty1,
            float ux2, float uy2, float uz2, int sn2, int hl2, int stx2, int sty2,
            float ux3, float uy3, float uz3, int sn3, int hl3, int stx3, int sty3);

}  // namespace kmx
