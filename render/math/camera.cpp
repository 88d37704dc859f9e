// camera.cpp -- one step of orbit, pan and dolly, as the frame tick applies
// them before each frame. Rates are degrees (orbit, pan) and world units
// (dolly) per call; the view transform is rebuilt from the moved eye and
// target by the next calct.
#include <cmath>

#include "render/math/math.h"
#include "render/math/setters.h"

namespace kmx {

namespace {

constexpr float kDegToRad = kPi * (1.0f / 180.0f);

using namespace setters;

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
    atrans(-px, -py, -pz);
    bzrot(t);
    multar_ab();
    btrans(px, py, pz);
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
    atrans(dx / len * CamZoomRate, dy / len * CamZoomRate, dz / len * CamZoomRate);
    movea(camx, camy, camz);
    movea(tarx, tary, tarz);
    if (movem != 0) {
        camz = CamFHeight;
        tarz = CamFHeight;
    }
}

}  // namespace kmx
