// math.h -- camera model, lighting model, texture frames, view classes and
// camera motion, all in single precision on global 4x4 matrices.
//
// Points are row vectors multiplied on the left, (x, y, z, 1) x M; row 4 of a
// matrix carries the translation. Each matrix is sixteen scalars named after
// the matrix, row and column (tc11 .. tc44). a, b, c are scratch operands of
// the two products and are clobbered by every operation here.
#pragma once

#include "scene/entry.h"
#include "scene/model.h"
#include "scene/settings.h"

#define KMX_MATRIX_SCALARS(m)                                              \
    m##11, m##12, m##13, m##14, m##21, m##22, m##23, m##24, m##31, m##32, \
        m##33, m##34, m##41, m##42, m##43, m##44

namespace kmx {

// pi to ten places, the one value every angle here is worked with: the
// panorama works in double, everything else in single precision, where it
// is the float nearest pi.
inline constexpr double kPiDouble = 3.141592654;
inline constexpr float kPi = float(kPiDouble);
inline constexpr float kHalfPi = kPi / 2;
inline constexpr float kThreeHalfPi = 3 * kPi / 2;
inline constexpr float kTwoPi = 2 * kPi;

// Float to int as every stage converts: truncation toward zero, saturating
// at the int range, NaN giving 0. A vertex next to the eye projects to huge
// values, a degenerate camera yields NaN, and far-out texture coordinates
// can leave the 32-bit range: none of them may overflow.
template <class F>
constexpr int truncsat(F f) {
    if (!(f == f)) return 0;
    if (f >= F(2147483648.0)) return 2147483647;
    if (f <= F(-2147483648.0)) return -2147483647 - 1;
    return static_cast<int>(f);
}
inline int ftoi(float f) { return truncsat(f); }
inline int dtoi(double d) { return truncsat(d); }

extern float KMX_MATRIX_SCALARS(a);     // scratch
extern float KMX_MATRIX_SCALARS(b);     // scratch
extern float KMX_MATRIX_SCALARS(c);     // scratch
extern float KMX_MATRIX_SCALARS(tc);    // world -> view, per frame (calct)
extern float KMX_MATRIX_SCALARS(vr);    // right side plane of the view pyramid (calcvt)
extern float KMX_MATRIX_SCALARS(vl);    // left
extern float KMX_MATRIX_SCALARS(vt);    // top
extern float KMX_MATRIX_SCALARS(vb);    // bottom
extern float KMX_MATRIX_SCALARS(lc);    // light frame; column 1 = unit light direction
extern float KMX_MATRIX_SCALARS(mc);    // only mc11..mc13: the light direction as a row
extern float KMX_MATRIX_SCALARS(hc);    // highlight frame of the current entry (calch)
extern float KMX_MATRIX_SCALARS(rc);    // view-aligned frame (calcr) or texture frame (calctx*)

extern float scr_ratio;                 // 1.5 * focl
extern float camd;                      // float(pich / 2)
extern const float ptol;                // length tolerance 0.000001
extern float cvx, cvy, cvz;             // scratch vector
extern float ux, uy, uz;                // transfsc input (world)
extern float vx, vy, vz;                // transfsc output (view)
extern int sx, sy;                      // transfsc output (screen)

// Texture-coordinate scale and the reference centre of wrapping maps; set per
// entry by the frame renderer before its vertices are mapped. The globals
// start at the wrapping-map values; txtransparent_setup overwrites them, and
// txwrap_setup puts the wrapping-map values back.
constexpr float kTmapFacX = 1738.2903f;  // 10922 / 2pi: stx units per radian of longitude
constexpr float kTmapFacY = 5214.8711f;  // 16383 / pi: sty units per radian of latitude
extern float tmapfacx, tmapfacy;
extern float objcx, objcy, objcz;
void txwrap_setup();                    // tmapfacx, tmapfacy = kTmapFacX, kTmapFacY

void multar_ab();                       // c = a x b
void multar_cb();                       // a = c x b
void calct();                           // tc, scr_ratio, camd
// The view as the program starts it: tc the identity, scr_ratio and camd at
// their start values, and the camera orientation that calct and calcr keep
// for an eye with no direction of its own (straight above its target, or on
// it) looking along -x.
void resetview();
void calcvt();                          // vr, vl, vt, vb
void calcl();                           // lc, mc11..mc13
void calch();                           // hc from reap's box, cvx..cvz
void calcr();                           // rc: column 1 = unit vector target -> eye
void transfsc();                        // ux,uy,uz -> vx,vy,vz, sx,sy
// The projection of transfsc for a view point: screen position around
// (picw1, pich1); saturating, so vz = 0 gives an edge value, never a NaN.
void projectsc(float vx, float vy, float vz, int* sx, int* sy);

// Shade 0..255 of a unit normal under the light (n . L).
int lightshade(float nx, float ny, float nz);
// Highlight level 0..31 of a normal on entry e with threshold t; 0 when sn is 0.
int highlightlevel(int sn, float nx, float ny, float nz, const mem_render_entry_s* e, float t);
// Facing shade 0..255 for transparent materials (n . rc column of e).
int facingshade(float nx, float ny, float nz, const mem_render_entry_s* e);

// Texture frames, per entry (read reap's box and ohap2's material; write rc).
void calctxp();
void calctxs();
void calctxc();

// Per-vertex texture coordinates for entry e at world position u (normal n).
void txplanar(const mem_render_entry_s* e, float ux, float uy, float uz, int* stx, int* sty);
void txspherical(const mem_render_entry_s* e, float ux, float uy, float uz, int* stx, int* sty);
void txcylindrical(const mem_render_entry_s* e, float ux, float uy, float uz, int* stx, int* sty);
void txreflection(float ux, float uy, float uz, float nx, float ny, float nz, int* stx, int* sty);
// Sets tmapfacx/tmapfacy for a transparent entry from its box.
void txtransparent_setup(const mem_render_entry_s* e);
void txtransparent(const mem_render_entry_s* e, float ux, float uy, float uz, int* stx, int* sty);
// Seam correction of wrapping maps, pairs (1,2), (1,3), (2,3); reflection
// maps are then limited to 16383.
void txseam(int* stx1, int* stx2, int* stx3, bool reflection);

// View-dependent triangle order: the 32 unit directions and the class 0..31
// of the current viewing direction.
extern const float ddhdir[32][3];
float getvave(float x, float y, float z);   // |(x,y,z) + cv|^2
int whichddhv();

// Camera motion primitives (rates in degrees / world units per call).
void rotatecam();
void pancam();
void zoomcamo();

}  // namespace kmx
