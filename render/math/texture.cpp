// texture.cpp -- texture frames per entry and texture coordinates per vertex.
//
// Coordinates are on the 0..16383 scale of the material's column and row
// tables; a wrapping map spends 10922 units on one turn, so a triangle that
// crosses the seam can keep increasing coordinates in the upper third.
#include <cmath>

#include "render/math/math.h"
#include "render/math/setters.h"

namespace kmx {

float tmapfacx = kTmapFacX, tmapfacy = kTmapFacY;
float objcx, objcy, objcz;

namespace {

constexpr int kTurn = 10922;        // 0x2AAA: one turn of a wrapping map
constexpr int kHalfTurn = 5461;     // 0x1555
constexpr int kTexMax = 16383;

using namespace setters;

void crc() { KMX_COPY16(rc, c); }

// c = T(-centre) x Rz(xrot) x Ry(-izro) x Rx(zrot) x T(-offset): the start
// every texture frame shares. The planar frame has no x offset: its map lies
// in the frame's y-z plane, shifted by the material's x and y.
void txframe(float cx, float cy, float cz, float ox, float oy, float oz) {
    const mem_texture_s& m = ohap2->t.texture;
    atrans(-cx, -cy, -cz);
    bzrot(m.xrot);
    multar_ab();
    byrot(-m.izro);
    multar_cb();
    bxrot(m.zrot);
    multar_ab();
    btrans(ox, oy, oz);
    multar_cb();
}

void boxcentre(float& cx, float& cy, float& cz) {
    cx = (reap->xmin + reap->xmax) * 0.5f;
    cy = (reap->ymin + reap->ymax) * 0.5f;
    cz = (reap->zmin + reap->zmax) * 0.5f;
}

// The frame the wrapping maps start from, about the entry's box centre
// (left in cx, cy, cz) and offset by the material's x, y, z.
void wrapframe(float& cx, float& cy, float& cz) {
    const mem_texture_s& m = ohap2->t.texture;
    boxcentre(cx, cy, cz);
    txframe(cx, cy, cz, -m.x, -m.y, -m.z);
}

// Angle of (dx, dy) from +x towards +y in [0, 2pi); on the y axis the exact
// test on dx gives pi/2 or 3pi/2 as the stored maps were made with.
float azimuth(float dx, float dy) {
    if (dx == 0.0f) return dy > 0.0f ? kHalfPi : kThreeHalfPi;
    float t = std::atan(dy / dx);
    if (dx < 0.0f) t = t + kPi;
    if (t < 0.0f) t = t + kTwoPi;
    return t;
}

}  // namespace

void txwrap_setup() {
    tmapfacx = kTmapFacX;
    tmapfacy = kTmapFacY;
}

void calctxp() {
    const mem_texture_s& m = ohap2->t.texture;
    float cx, cy, cz;
    boxcentre(cx, cy, cz);
    txframe(cx, cy, cz, 0.0f, -m.x, -m.y);
    bdiag(1.0f, 1.0f / m.xscale, 1.0f / m.yscale);
    multar_ab();
    crc();
}

void calctxs() {
    float cx, cy, cz;
    wrapframe(cx, cy, cz);
    btrans(cx, cy, cz);
    multar_ab();
    crc();
}

void calctxc() {
    float cx, cy, cz;
    wrapframe(cx, cy, cz);
    bdiag(1.0f, 1.0f, 1.0f / ohap2->t.texture.zscale);
    multar_ab();
    btrans(cx, cy, cz);
    multar_cb();
    KMX_COPY16(rc, a);
}

void txplanar(const mem_render_entry_s* e, float x, float y, float z, int* stx, int* sty) {
    *stx = ftoi(16383.0f * (x * e->rc11 + y * e->rc21 + z * e->rc31 + e->rc41));
    *sty = ftoi(16383.0f * (x * e->tc11 + y * e->tc21 + z * e->tc31 + e->tc41));
}

void txspherical(const mem_render_entry_s* e, float x, float y, float z, int* stx, int* sty) {
    const float ux4 = x * e->rc11 + y * e->rc21 + z * e->rc31 + e->rc41;
    const float uy4 = x * e->tc11 + y * e->tc21 + z * e->tc31 + e->tc41;
    const float uz4 = x * e->zc11 + y * e->zc21 + z * e->zc31 + e->zc41;
    const float dx = ux4 - objcx, dy = uy4 - objcy;
    const float rho = std::sqrt(dy * dy + dx * dx);
    float phi;
    if (rho > ptol) {
        phi = std::atan((uz4 - objcz) / rho) + kHalfPi;
        *stx = ftoi(azimuth(dx, dy) * tmapfacx);
    } else {
        // On the axis the longitude means nothing: the middle of the map.
        phi = uz4 > objcz ? kPi : 0.0f;
        *stx = kHalfTurn;
    }
    *sty = ftoi(phi * tmapfacy);
}

void txcylindrical(const mem_render_entry_s* e, float x, float y, float z, int* stx, int* sty) {
    const float ux4 = x * e->rc11 + y * e->rc21 + z * e->rc31 + e->rc41;
    const float uy4 = x * e->tc11 + y * e->tc21 + z * e->tc31 + e->tc41;
    const float uz4 = x * e->zc11 + y * e->zc21 + z * e->zc31 + e->zc41;
    *stx = ftoi(azimuth(ux4 - objcx, uy4 - objcy) * tmapfacx);
    *sty = ftoi(16383.0f * uz4);
}

void txreflection(float x, float y, float z, float nx, float ny, float nz, int* stx, int* sty) {
    const float al = azimuth(camx - x, camy - y);
    const float be = azimuth(nx, ny);
    float ar;
    if (be > al && al + kPi > be) {
        ar = al + 2.0f * (be - al);
    } else if (be > al) {
        ar = al - 2.0f * (kTwoPi - (be - al));
        if (ar < 0.0f) ar = ar + kTwoPi;
    } else {
        ar = al - 2.0f * (al - be);
        if (ar < 0.0f) ar = ar + kTwoPi;
    }
    // Clamped, not wrapped: the stored reflection maps end at the seam.
    if (ar > kTwoPi) ar = kTwoPi;
    if (ar < 0.0f) ar = 0.0f;
    *stx = ftoi(ar * tmapfacx);

    const float r = std::sqrt((camx - x) * (camx - x) + (camy - y) * (camy - y));
    const float ev = r > ptol ? std::atan((camz - z) / r) + kHalfPi : (camz > z ? kPi : 0.0f);
    const float rn = std::sqrt(nx * nx + ny * ny);
    const float en = rn > ptol ? std::atan(nz / rn) + kHalfPi : (nz >= 0.0f ? kPi : 0.0f);
    float er;
    if (en > ev) {
        er = ev + 2.0f * (en - ev);
        if (er > kPi) er = kPi;
    } else {
        er = ev - 2.0f * (ev - en);
        if (er < 0.0f) er = 0.0f;
    }
    *sty = ftoi(er * tmapfacy);
}

void txtransparent_setup(const mem_render_entry_s* e) {
    tmapfacx = e->xmax == e->xmin ? 16383.0f : 16383.0f / (e->xmax - e->xmin);
    tmapfacy = e->zmax == e->zmin ? 16383.0f : 16383.0f / (e->zmax - e->zmin);
}

void txtransparent(const mem_render_entry_s* e, float x, float, float z, int* stx, int* sty) {
    *stx = ftoi((x - e->xmin) * tmapfacx);
    *sty = ftoi((z - e->zmin) * tmapfacy);
}

namespace {

void seampair(int* p, int* q) {
    // 64-bit difference: a saturated coordinate must not overflow the test.
    const long long d = static_cast<long long>(*p) - *q;
    if (d > kHalfTurn)
        *q = *q > 2147483647 - kTurn ? 2147483647 : *q + kTurn;
    else if (d < -kHalfTurn)
        *p = *p > 2147483647 - kTurn ? 2147483647 : *p + kTurn;
}

}  // namespace

void txseam(int* stx1, int* stx2, int* stx3, bool reflection) {
    seampair(stx1, stx2);
    seampair(stx1, stx3);
    seampair(stx2, stx3);
    if (reflection) {
        if (*stx1 > kTexMax) *stx1 = kTexMax;
        if (*stx2 > kTexMax) *stx2 = kTexMax;
        if (*stx3 > kTexMax) *stx3 = kTexMax;
    }
}

}  // namespace kmx
