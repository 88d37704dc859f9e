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

#include <atomic>

#include "dib/framebuf.h"
#include "render/math/math.h"
#include "render/raster/raster.h"
#include "scene/entry.h"

namespace kmx {

// Marks reap->tri_vis. Stretches of one entry may be clipped on several
// threads at once (kmx render); the mark is written once, so that their
// stores do not fight for its line.
inline void markvisible() {
    std::atomic_ref<int> vis(reap->tri_vis);
    if (!vis.load(std::memory_order_relaxed)) vis.store(1, std::memory_order_relaxed);
}

// Signed distances of a view-space point from the four side planes, as the
// clipper measures them (>= 0 inside the pyramid).
inline float cliprightd(float x, float y, float z) { return x * vr13 + y * vr23 + z * vr33 + vr43; }
inline float clipleftd(float x, float y, float z) { return x * vl13 + y * vl23 + z * vl33 + vl43; }
inline float cliptopd(float x, float y, float z) { return x * vt13 + y * vt23 + z * vt33 + vt43; }
inline float clipbottomd(float x, float y, float z) { return x * vb13 + y * vb23 + z * vb33 + vb43; }

// Screen position of a view-space vertex, limited to the frame. The right
// and bottom planes project onto column picw and row pich, one past the
// last; far cut points next to the apex project anywhere, so both ends are
// limited and the conversion saturates.
inline int project_x(float x, float z) {
    int s = ftoi(static_cast<float>(pich1) * (x / z) + static_cast<float>(picw1));
    return s < 0 ? 0 : s > picw_1 ? picw_1 : s;
}
inline int project_y(float y, float z) {
    int s = ftoi(static_cast<float>(pich1) * (y / z) + static_cast<float>(pich1));
    return s < 0 ? 0 : s > pich_1 ? pich_1 : s;
}

// True when the view-space point lies strictly inside all four side planes
// and in front of the eye; then *sx, *sy are its pixel as the clipper
// projects it. A triangle of three such corners passes every plane whole,
// so drawinside gives it the clipper's one rasterizer call without the
// plane steps (NaN is never inside).
inline bool clipinside(float x, float y, float z, int* sx, int* sy) {
    if (!(cliprightd(x, y, z) > 0.0f && clipleftd(x, y, z) > 0.0f && cliptopd(x, y, z) > 0.0f &&
          clipbottomd(x, y, z) > 0.0f && z > 0.0f))
        return false;
    *sx = project_x(x, z);
    *sy = project_y(y, z);
    return true;
}

// The rasterizer call of clipt0, clipt1, clipt2 for a triangle whose three
// corners are clipinside, from their pixels sx, sy: the call the clipper
// makes, through the member's direct entry (corner i's shade n[i],
// highlight h[i], texture coordinates tx[i], ty[i]), reap->tri_vis marked.
inline void drawinside(rasterizer_at_fn render_at, const int* sx, const int* sy, const int* n,
                       const int* h, const int* tx, const int* ty) {
    render_at(sx, sy, n, h, tx, ty);
    markvisible();
}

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
