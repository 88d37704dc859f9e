// matrix.cpp -- the camera and lighting model: the matrix products, the view
// transform and projection, the view-pyramid planes, the light and highlight
// frames and the shade rules.
//
// Everything is single precision and the products are formed left to right
// exactly as the chains are written, because the order fixes the rounding.
#include <cmath>
#include <limits>

#include "dib/framebuf.h"
#include "render/math/math.h"
#include "render/math/setters.h"

namespace kmx {

float KMX_MATRIX_SCALARS(a);
float KMX_MATRIX_SCALARS(b);
float KMX_MATRIX_SCALARS(c);
// Until the first frame has a camera, the view transform is the identity.
float tc11 = 1, tc12 = 0, tc13 = 0, tc14 = 0, tc21 = 0, tc22 = 1, tc23 = 0, tc24 = 0,
      tc31 = 0, tc32 = 0, tc33 = 1, tc34 = 0, tc41 = 0, tc42 = 0, tc43 = 0, tc44 = 1;
float KMX_MATRIX_SCALARS(vr);
float KMX_MATRIX_SCALARS(vl);
float KMX_MATRIX_SCALARS(vt);
float KMX_MATRIX_SCALARS(vb);
float KMX_MATRIX_SCALARS(lc);
float KMX_MATRIX_SCALARS(mc);
float KMX_MATRIX_SCALARS(hc);
float KMX_MATRIX_SCALARS(rc);

constexpr float kStartScrRatio = 1.5f * 1.93f;   // the start-up camera's focal length
float scr_ratio = kStartScrRatio;
float camd = 0.0f;
extern const float ptol = 0.000001f;
float cvx, cvy, cvz;
float ux, uy, uz;
float vx, vy, vz;
int sx, sy;

namespace {

// The camera's orientation factors: azimuth (dx/h, dy/h) and elevation
// (h/r, dz/r). They survive from frame to frame because an eye straight
// above or below its target (h = 0) has no azimuth of its own, and an eye on
// its target (r = 0) no direction at all: those frames keep the factors of
// the last frame that had them instead of dividing by zero, so a camera set
// straight overhead still looks down, turned as the frame before it was.
// Start values: looking along -x, as the start-up camera does.
float az_x = 1.0f, az_y = 0.0f, el_c = 1.0f, el_s = 0.0f;

// Derives d, h, r from the camera and refreshes the factors that are
// defined; returns r (0 when eye and target coincide, -1 for a camera that
// is not finite).
float camframe() {
    const float dx = camx - tarx, dy = camy - tary, dz = camz - tarz;
    const float h = std::sqrt(dx * dx + dy * dy);
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(r)) return -1.0f;
    if (!(r > 0.0f)) return 0.0f;
    const float ec = h / r, es = dz / r;
    if (h > 0.0f) {
        const float ax = dx / h, ay = dy / h;
        if (std::isfinite(ax) && std::isfinite(ay)) {
            az_x = ax;
            az_y = ay;
        }
    }
    el_c = ec;
    el_s = es;
    return r;
}

using namespace setters;

// The axis exchange (x, y, z) -> (x, z, -y), the azimuth turn and the
// elevation tilt: the part of the view transform shared with calcr.
void bexchange() { KMX_SET16(b, 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1); }
void baz() { KMX_SET16(b, -az_y, 0, az_x, 0, 0, 1, 0, 0, -az_x, 0, -az_y, 0, 0, 0, 0, 1); }
void bel() { KMX_SET16(b, 1, 0, 0, 0, 0, el_c, el_s, 0, 0, -el_s, el_c, 0, 0, 0, 0, 1); }

bool tcfinite() {
    const float m[16] = {KMX_MATRIX_SCALARS(c)};
    for (float v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

#define KMX_MUL(r, l, m, i, j) r##i##j = l##i##1 * m##1##j + l##i##2 * m##2##j + l##i##3 * m##3##j + l##i##4 * m##4##j
#define KMX_MUL_ROW(r, l, m, i) \
    KMX_MUL(r, l, m, i, 1);     \
    KMX_MUL(r, l, m, i, 2);     \
    KMX_MUL(r, l, m, i, 3);     \
    KMX_MUL(r, l, m, i, 4)

void multar_ab() {
    KMX_MUL_ROW(c, a, b, 1);
    KMX_MUL_ROW(c, a, b, 2);
    KMX_MUL_ROW(c, a, b, 3);
    KMX_MUL_ROW(c, a, b, 4);
}

void multar_cb() {
    KMX_MUL_ROW(a, c, b, 1);
    KMX_MUL_ROW(a, c, b, 2);
    KMX_MUL_ROW(a, c, b, 3);
    KMX_MUL_ROW(a, c, b, 4);
}

void resetview() {
    az_x = 1.0f, az_y = 0.0f, el_c = 1.0f, el_s = 0.0f;
    KMX_SET16(tc, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    scr_ratio = kStartScrRatio;
    camd = 0.0f;
}

void calct() {
    scr_ratio = 1.5f * focl;
    camd = static_cast<float>(pich / 2);
    const float r = camframe();
    if (r < 0.0f) return;   // a camera at infinity or NaN keeps the previous frame's transform
    // "Normal" shows world up as view up whatever the bitmap's row order.
    const float s = ((iminv != 0) == (Orientation != 0)) ? 1.0f : -1.0f;

    atrans(-tarx, -tary, -tarz);
    bexchange();
    multar_ab();
    baz();
    multar_cb();
    bel();
    multar_ab();
    bdiag(1, 1, -1);
    multar_cb();
    bdiag(1, s, 1);
    multar_ab();
    btrans(0, 0, r);
    multar_cb();
    bdiag(scr_ratio, scr_ratio, 1);
    multar_ab();
    if (tcfinite()) KMX_COPY16(tc, c);   // a target at infinity or NaN, likewise
}

void calcvt() {
    const float lx = std::sqrt(camd * camd + static_cast<float>((picw * picw) / 4));
    const float pw = static_cast<float>(picw) * 0.5f;
    const float ly = std::sqrt(camd * camd + static_cast<float>((pich * pich) / 4));
    const float ph = static_cast<float>(pich) * 0.5f;
    KMX_SET16(vr, pw / lx, 0, -camd / lx, 0, 0, 1, 0, 0, camd / lx, 0, pw / lx, 0, 0, 0, 0, 1);
    KMX_SET16(vl, pw / lx, 0, camd / lx, 0, 0, 1, 0, 0, -camd / lx, 0, pw / lx, 0, 0, 0, 0, 1);
    KMX_SET16(vt, 1, 0, 0, 0, 0, ph / ly, camd / ly, 0, 0, -camd / ly, ph / ly, 0, 0, 0, 0, 1);
    KMX_SET16(vb, 1, 0, 0, 0, 0, ph / ly, -camd / ly, 0, 0, camd / ly, ph / ly, 0, 0, 0, 0, 1);
}

void calcl() {
    azrot(ltaz);
    byrot(-ltal);
    multar_ab();
    KMX_COPY16(lc, c);
    mc11 = std::cos(ltaz) * std::cos(ltal);
    mc12 = std::sin(ltaz) * std::cos(ltal);
    mc13 = std::sin(ltal);
}

namespace {

// Unit vector, or (1, 0, 0) for one too short to have a direction.
void normalise(float& x, float& y, float& z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len < ptol) {
        x = 1.0f;
        y = 0.0f;
        z = 0.0f;
        return;
    }
    x = x / len;
    y = y / len;
    z = z / len;
}

}  // namespace

void calch() {
    float ex = camx - (reap->xmin + reap->xmax) * 0.5f;
    float ey = camy - (reap->ymin + reap->ymax) * 0.5f;
    float ez = camz - (reap->zmin + reap->zmax) * 0.5f;
    normalise(ex, ey, ez);
    float lx = mc11, ly = mc12, lz = mc13;
    normalise(lx, ly, lz);
    cvx = (ex + lx) * 0.5f;
    cvy = (ey + ly) * 0.5f;
    cvz = (ez + lz) * 0.5f;
    normalise(cvx, cvy, cvz);

    const float rho = std::sqrt(cvx * cvx + cvy * cvy);
    if (rho >= ptol) {
        const float el = std::atan(cvz / rho);
        float az;
        if (std::fabs(cvx) > ptol)
            az = cvx >= 0.0f ? std::atan(cvy / cvx) : std::atan(cvy / cvx) + kPi;
        else
            az = cvy >= 0.0f ? kHalfPi : kThreeHalfPi;
        azrot(az);
        byrot(-el);
        multar_ab();
        KMX_COPY16(hc, c);
    } else if (cvz >= 0.0f) {
        KMX_SET16(hc, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    } else {
        KMX_SET16(hc, 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1);
    }
}

void calcr() {
    camframe();
    bexchange();
    KMX_COPY16(a, b);
    baz();
    multar_ab();
    bel();
    multar_cb();
    KMX_SET16(b, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    multar_ab();
    KMX_COPY16(rc, c);
}

namespace {

// pich1 * v / z, with z = 0 taken as the limit: infinitely far out on the
// numerator's side (saturated by ftoi), or on the axis for a zero numerator.
float perspective(float half, float v, float z) {
    const float n = half * v;
    if (z != 0.0f) return n / z;
    if (n == 0.0f || n != n) return 0.0f;
    return n > 0.0f ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

}  // namespace

void projectsc(float x, float y, float z, int* px, int* py) {
    const float half = static_cast<float>(pich1);
    *px = ftoi(perspective(half, x, z) + static_cast<float>(picw1));
    *py = ftoi(perspective(half, y, z) + half);
}

void transfsc() {
    vx = ux * tc11 + uy * tc21 + uz * tc31 + tc41;
    vy = ux * tc12 + uy * tc22 + uz * tc32 + tc42;
    vz = ux * tc13 + uy * tc23 + uz * tc33 + tc43;
    projectsc(vx, vy, vz, &sx, &sy);
}

int lightshade(float nx, float ny, float nz) {
    const float q = lc11 * nx + lc21 * ny + lc31 * nz + lc41;
    if (!(q >= 0.0f)) return 0;
    const int sn = ftoi(255.0f * q);
    return sn > 255 ? 255 : sn;     // normals in files are not always unit length
}

int highlightlevel(int sn, float nx, float ny, float nz, const mem_render_entry_s* e, float t) {
    if (sn == 0 || !(t < 1.0f)) return 0;   // a threshold of 1 or more leaves no highlight
    const float q = e->hc11 * nx + e->hc21 * ny + e->hc31 * nz + e->hc41;
    if (!(q >= t)) return 0;
    const int hl = ftoi(31.0f * (q - t) / (1.0f - t));
    return hl > 31 ? 31 : (hl < 0 ? 0 : hl);
}

int facingshade(float nx, float ny, float nz, const mem_render_entry_s* e) {
    const float q = e->rc11 * nx + e->rc21 * ny + e->rc31 * nz + e->rc41;
    if (!(q >= 0.0f)) return 0;
    const int sn = ftoi(255.0f * q);
    return sn > 255 ? 255 : sn;
}

}  // namespace kmx
