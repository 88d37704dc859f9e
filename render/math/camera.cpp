// camera.cpp -- one step of orbit, pan and dolly, as the frame tick applies
// them before each frame. Rates are degrees (orbit, pan) and world units
// (dolly) per call; the view transform is rebuilt from the moved eye and
// target by the next calct.
#include <cmath>

#include "render/math/math.h"

namespace kmx {

namespace {

constexpr float kDegToRad = 3.141592654f * (1.0f / 180.0f);

void seta_trans(float x, float y, float z) {
    a11 = 1, a12 = 0, a13 = 0, a14 = 0, a21 = 0, a22 = 1, a23 = 0, a24 = 0;
    a31 = 0, a32 = 0, a33 = 1, a34 = 0, a41 = x, a42 = y, a43 = z, a44 = 1;
}

void setb_trans(float x, float y, float z) {
    b11 = 1, b12 = 0, b13 = 0, b14 = 0, b21 = 0, b22 = 1, b23 = 0, b24 = 0;
    b31 = 0, b32 = 0, b33 = 1, b34 = 0, b41 = x, b42 = y, b43 = z, b44 = 1;
}

void setb_zrot(float t) {
    const float ct = std::cos(t), st = std::sin(t);
    b11 = ct, b12 = -st, b13 = 0, b14 = 0, b21 = st, b22 = ct, b23 = 0, b24 = 0;
    b31 = 0, b32 = 0, b33 = 1, b34 = 0, b41 = 0, b42 = 0, b43 = 0, b44 = 1;
}

// (x, y, z, 1) x a, in place.
void movea(float& x, float& y, float& z) {
    const float nx = x * a11 + y * a21 + z * a31 + a41;
    const float ny = x * a12 + y * a22 + z * a32 + a42;
    const float nz = x * a13 + y * a23 + z * a33 + a43;
    x = nx;
    y = ny;
    z = nz;
}

// a = T(-p) x Rz(t) x T(p): a turn about the vertical axis through p.
void aturn(float px, float py, float pz, float t) {
    seta_trans(-px, -py, -pz);
    setb_zrot(t);
    multar_ab();
    setb_trans(px, py, pz);
    multar_cb();
}

}  // namespace

void rotatecam() {
    aturn(tarx, tary, tarz, CamRotRate * kDegToRad);
    movea(camx, camy, camz);
}

void pancam() {
    aturn(camx, camy, camz, CamPanRate * kDegToRad);
    movea(tarx, tary, tarz);
}

void zoomcamo() {
    const float dx = camx - tarx, dy = camy - tary, dz = camz - tarz;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(len > 0.0f)) return;
    seta_trans(dx / len * CamZoomRate, dy / len * CamZoomRate, dz / len * CamZoomRate);
    movea(camx, camy, camz);
    movea(tarx, tary, tarz);
    if (movem != 0) {
        camz = CamFHeight;
        tarz = CamFHeight;
    }
}

}  // namespace kmx
