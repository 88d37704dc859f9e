// triangle.h -- what the single-entry loop (frame.cpp) and the group merge
// (merge.cpp) share: the preparation of one triangle for its clipper, the
// per-point corner cache and the dispatch table. Internal to render/frame.
//
// The loops are instantiated per entry type (KMX_ENTRY_TYPES), so inside
// them every branch on the material is resolved at compile time.
//
// The scene reader admits a geometry only when every triangle names points
// it has and every view order names triangles it has, and it stores every
// element up to those counts: so a position of a view order always leads to
// a stored triangle and a stored point, and a point number always lies
// inside the entry's corner cache, which holds no_points slots. The
// per-triangle path relies on that instead of checking it again.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dib/framebuf.h"
#include "render/clip/clip.h"
#include "render/frame/frame.h"
#include "render/math/math.h"
#include "scene/model.h"

namespace kmx::frame_detail {

// The triangle being prepared or drawn.
struct tri_s {
    float ux[3], uy[3], uz[3];          // world corners
    float nx[3], ny[3], nz[3];          // normals (the face normal copied for face-normal types)
    float vx[3], vy[3], vz[3];          // view corners
    int sx[3], sy[3];                   // screen corners (merge only)
    // Corners 0..2; a fourth element, never read, so that a single entry's
    // corners are gathered with one 16-byte store each (see prepare).
    int sn[4], hl[4];                   // shade 0..255, highlight 0..31
    int stx[3], sty[3];                 // texture coordinates
    float wnx, wny, wnz, xpx;           // unit plane normal, plane offset
    int px[4], py[4];                   // pixels as the clipper projects them (when inside)
    bool inside = false;                // all three corners clipinside: no plane step needed
};

// The maths keeps its results in range; the rasterizers index tables with
// these, so the limits are enforced once more where they are handed over.
inline int clampsn(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int clamphl(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

// Triangle number at position k (0 <= k < no_ddh) of a view-order table.
inline int ddhat(const vas* root, int k) {
    assert(unsigned(k) < unsigned(kPagedCapacity) && pa_slot(root, k));
    return pa_ddh_get(root, k);
}

// The triangle numbers of the leaf page of e's order that holds position k.
inline const int* leafat(const mem_render_entry_s* e, int k) {
    const vas* mid = static_cast<const vas*>(e->ddh->va[k >> 10]);
    return static_cast<const ddh_table_entry_a*>(mid->va[(k >> 5) & 31])->tri_no;
}

// A view order is walked a leaf page at a time: the triangle numbers of
// positions k0 .. k1 - 1 of e's order (k0 < k1, both in one leaf page of 32
// positions, k1 at most no_ddh), in order, go to out, and their count is
// returned. With the geometry's kept planes the triangles facing away are
// left out here, by prepare's own test (so prepare would reject them
// unchanged): a branch-free pass that spares the triangle loop a
// hard-to-predict branch per triangle.
constexpr int kOrderRun = kPageSlots;
inline int facingrun(const mem_render_entry_s* e, int k0, int k1, const kept_plane_s* planes,
                     int* out) {
    assert(k0 < k1 && k1 <= e->no_ddh && (k0 >> 5) == ((k1 - 1) >> 5) && pa_slot(e->ddh, k0));
    const int* tn = leafat(e, k0);
    const int i0 = k0 & 31, i1 = i0 + (k1 - k0);
    if (!planes) {
        for (int i = i0; i < i1; i++) out[i - i0] = tn[i];
        return k1 - k0;
    }
    int j = 0;
    int i = i0;
    // Four at a time: the planes of four triangles side by side, each lane
    // with the scalar test's operations in their order (the same bits).
    using f4 = float __attribute__((vector_size(16)));
    using i4 = int __attribute__((vector_size(16)));
    for (; i + 4 <= i1; i += 4) {
        f4 r[4];
        for (int l = 0; l < 4; l++) std::memcpy(&r[l], &planes[tn[i + l]].wnx, sizeof(f4));
        const f4 a = __builtin_shuffle(r[0], r[1], i4{0, 4, 1, 5});
        const f4 b = __builtin_shuffle(r[2], r[3], i4{0, 4, 1, 5});
        const f4 c = __builtin_shuffle(r[0], r[1], i4{2, 6, 3, 7});
        const f4 d = __builtin_shuffle(r[2], r[3], i4{2, 6, 3, 7});
        const f4 wx = __builtin_shuffle(a, b, i4{0, 1, 4, 5});
        const f4 wy = __builtin_shuffle(a, b, i4{2, 3, 6, 7});
        const f4 wz = __builtin_shuffle(c, d, i4{0, 1, 4, 5});
        const f4 xp = __builtin_shuffle(c, d, i4{2, 3, 6, 7});
        const i4 facing = wx * camx + wy * camy + wz * camz > xp;
        for (int l = 0; l < 4; l++) {
            out[j] = tn[i + l];
            j += facing[l] & 1;
        }
    }
    for (; i < i1; i++) {
        const int t = tn[i];
        const kept_plane_s& kt = planes[t];
        out[j] = t;
        j += kt.wnx * camx + kt.wny * camy + kt.wnz * camz > kt.xpx ? 1 : 0;
    }
    return j;
}

// Element i of a paged array that the reader filled up to its count.
template <class T>
inline const T* stored(const vas* root, int i) {
    assert(pa_get<T>(root, i));
    return static_cast<const T*>(*pa_at(root, i));
}

// Calls f(std::integral_constant<int, T>) for the entry type T = type;
// false for a type outside the table.
template <class F>
inline bool ontype(int type, F&& f) {
    switch (type) {
#define KMX_ON_TYPE(T)                        \
    case T:                                   \
        f(std::integral_constant<int, T>{}); \
        return true;
        KMX_ENTRY_TYPES(KMX_ON_TYPE)
#undef KMX_ON_TYPE
    }
    return false;
}

// Entry fields and tables the entry's type needs; an entry lacking one
// draws nothing.
bool drawable(const mem_render_entry_s* e);

// What a triangle's corner yields from its point alone, kept per point for
// the entry being drawn: a point is shared by up to six triangles, and the
// same operations on the same inputs give the same bits, so each is worked
// out once per entry and frame. A slot is current when its stamp is the
// entry's; stamps are never reused while a slot may hold them, so nothing is
// cleared between frames.
struct corner_s {
    uint32_t stamp;
    float vx, vy, vz;                   // view corner
    // Screen corner: in the merge as projectsc gives it; for a single
    // entry the clipper's pixel, when inside.
    int sx, sy;
    int sn, hl;                         // light shade, highlight (vertex normals)
    int fs;                             // facing shade (type 150)
    int stx, sty;                       // texture coordinates (before the seam)
    bool inside;                        // clipinside (single entries)
};
// prepare reads sx, sy, sn, hl of a corner as one 16-byte block.
static_assert(offsetof(corner_s, sy) == offsetof(corner_s, sx) + 4 &&
              offsetof(corner_s, sn) == offsetof(corner_s, sx) + 8 &&
              offsetof(corner_s, hl) == offsetof(corner_s, sx) + 12);

// One cache per entry being prepared at the same time: the single entry
// uses the first, a group one per entry in chain order. A cache holds a slot
// for every point of its entry's geometry; it grows when a geometry has more
// points than it holds, which happens in the first frames only.
struct cornercache_s {
    corner_s* slot = nullptr;
    int size = 0;
    uint32_t stamp = 0;
    // The flat copies the entry's geometry keeps (planes and corners of its
    // triangles, face normals, points: 6 floats a point with vertex normals,
    // else 3), or all null.
    const kept_plane_s* planes = nullptr;
    const kept_tri_s* tris = nullptr;
    const float* normals = nullptr;
    const float* points = nullptr;
};

// Room for n caches; a cache made current earlier stays where it is.
void reservecaches(int n);
// The cache for the i-th entry prepared together, made current for e.
const cornercache_s& cachefor(int i, const mem_render_entry_s* e);
// The i-th cache as cachefor last made it.
const cornercache_s& cacheat(int i);

// The unit plane of world corners u (normal and offset); false when they
// are collinear.
inline bool worldplane(const float* ux, const float* uy, const float* uz, float* wnx, float* wny,
                       float* wnz, float* xpx) {
    float ex = ux[1] - ux[0], ey = uy[1] - uy[0], ez = uz[1] - uz[0];
    float fx = ux[2] - ux[0], fy = uy[2] - uy[0], fz = uz[2] - uz[0];
    float cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
    float len = std::sqrt(cx * cx + cy * cy + cz * cz);
    if (len == 0.0f) return false;
    *wnx = cx / len, *wny = cy / len, *wnz = cz / len;
    *xpx = *wnx * ux[0] + *wny * uy[0] + *wnz * uz[0];
    return true;
}

// What a corner takes from its point besides its view and screen position:
// shade and highlight (vertex normals; left out with Shades false, where the
// caller has them), facing shade, texture coordinates.
template <int T, bool Shades = true>
inline void cornerattrs(const mem_render_entry_s* e, float ux, float uy, float uz, float nx,
                        float ny, float nz, corner_s& c) {
    constexpr bool vn = T >= 100;
    constexpr int mt = T % 100;
    if constexpr (vn && Shades) {
        c.sn = clampsn(lightshade(nx, ny, nz));
        c.hl = clamphl(highlightlevel(c.sn, nx, ny, nz, e, hlth));
    }
    if constexpr (T == 150) c.fs = clampsn(facingshade(nx, ny, nz, e));
    if constexpr (mt == 10) {
        txplanar(e, ux, uy, uz, &c.stx, &c.sty);
    } else if constexpr (mt == 20) {
        txspherical(e, ux, uy, uz, &c.stx, &c.sty);
    } else if constexpr (mt == 30) {
        txcylindrical(e, ux, uy, uz, &c.stx, &c.sty);
    } else if constexpr (T == 140) {
        txreflection(ux, uy, uz, nx, ny, nz, &c.stx, &c.sty);
    } else if constexpr (mt == 50) {
        txtransparent(e, ux, uy, uz, &c.stx, &c.sty);
    }
}

// A corner's values from its point: position u, normal n (vertex normals).
template <int T, bool Screen>
inline void corner(const mem_render_entry_s* e, float ux, float uy, float uz, float nx, float ny,
                   float nz, corner_s& c) {
    cornerattrs<T>(e, ux, uy, uz, nx, ny, nz, c);
    c.vx = ux * tc11 + uy * tc21 + uz * tc31 + tc41;
    c.vy = ux * tc12 + uy * tc22 + uz * tc32 + tc42;
    c.vz = ux * tc13 + uy * tc23 + uz * tc33 + tc43;
    if constexpr (Screen)
        projectsc(c.vx, c.vy, c.vz, &c.sx, &c.sy);
    else
        c.inside = clipinside(c.vx, c.vy, c.vz, &c.sx, &c.sy);
}

// The corners of the triangles of a run from facingrun (kept copies, single
// entries), made current together: the points not current yet are listed,
// branch-free (a point is listed where it is first met), and their view
// positions, clip classification and pixels worked out four at a time with
// the operations of corner and clipinside in their order, so with the same
// bits, and so are the light shades and highlights of vertex normals
// (shades4); the rest point by point as corner does it. The pixels of a
// corner that is not inside are written too, and never read.
using v4f = float __attribute__((vector_size(16)));
using v4i = int __attribute__((vector_size(16)));

// clampsn(lightshade(n)) and clamphl(highlightlevel(that shade, n, e, t))
// of four normals, each lane with their float operations in their order.
// The conversions' saturation and the limits are one limit on the float
// before truncating it: a shade of 255 q >= 255 (infinity included) is 255,
// a highlight of v >= 31 is 31, one of v <= 0 or NaN is 0; a lane that the
// scalar tests reject (q < 0 or NaN, a shade of 0, q2 below the threshold)
// is 0.
inline void shades4(const mem_render_entry_s* e, float t, v4f nx, v4f ny, v4f nz, v4i* sn,
                    v4i* hl) {
    const v4f zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const v4f q = lc11 * nx + lc21 * ny + lc31 * nz + lc41;
    v4f s = 255.0f * q;
    s = s >= 255.0f ? v4f{255.0f, 255.0f, 255.0f, 255.0f} : s;
    s = q >= 0.0f ? s : zero;
    *sn = __builtin_convertvector(s, v4i);
    if (!(t < 1.0f)) {                  // a threshold of 1 or more leaves no highlight
        *hl = v4i{0, 0, 0, 0};
        return;
    }
    const v4f q2 = e->hc11 * nx + e->hc21 * ny + e->hc31 * nz + e->hc41;
    v4f v = 31.0f * (q2 - t) / (1.0f - t);
    v = v >= 31.0f ? v4f{31.0f, 31.0f, 31.0f, 31.0f} : v;
    v = v > 0.0f ? v : zero;
    const v4i h = __builtin_convertvector(v, v4i);
    *hl = (q2 >= t) & (*sn != 0) ? h : v4i{0, 0, 0, 0};
}

template <int T>
inline void cornerrun(const mem_render_entry_s* e, const cornercache_s& cc, const int* run,
                      int m) {
    constexpr int stride = T >= 100 ? 6 : 3;
    int list[3 * kOrderRun + 3];
    int n = 0;
    for (int j = 0; j < m; j++) {
        const kept_tri_s& kt = cc.tris[run[j]];
        for (int i = 0; i < 3; i++) {
            const int p = kt.pt[i];
            assert(unsigned(p) < unsigned(cc.size));
            corner_s& s = cc.slot[p];
            list[n] = p;
            n += s.stamp != cc.stamp ? 1 : 0;
            s.stamp = cc.stamp;
        }
    }
    if (n == 0) return;
    for (int k = n; k & 3; k++) list[k] = list[n - 1];    // the last lanes repeat a point
    const float fh = static_cast<float>(pich1), fw = static_cast<float>(picw1);
    const v4f zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const float mx = static_cast<float>(picw_1), my = static_cast<float>(pich_1);
    for (int k = 0; k < n; k += 4) {
        const float* q0 = cc.points + size_t(list[k]) * stride;
        const float* q1 = cc.points + size_t(list[k + 1]) * stride;
        const float* q2 = cc.points + size_t(list[k + 2]) * stride;
        const float* q3 = cc.points + size_t(list[k + 3]) * stride;
        const v4f ux = {q0[0], q1[0], q2[0], q3[0]};
        const v4f uy = {q0[1], q1[1], q2[1], q3[1]};
        const v4f uz = {q0[2], q1[2], q2[2], q3[2]};
        const v4f vx = ux * tc11 + uy * tc21 + uz * tc31 + tc41;
        const v4f vy = ux * tc12 + uy * tc22 + uz * tc32 + tc42;
        const v4f vz = ux * tc13 + uy * tc23 + uz * tc33 + tc43;
        const v4i in = (vx * vr13 + vy * vr23 + vz * vr33 + vr43 > zero) &
                       (vx * vl13 + vy * vl23 + vz * vl33 + vl43 > zero) &
                       (vx * vt13 + vy * vt23 + vz * vt33 + vt43 > zero) &
                       (vx * vb13 + vy * vb23 + vz * vb33 + vb43 > zero) & (vz > zero);
        // project_x and project_y: the float limited to the frame before the
        // truncation gives what the saturating conversion and the limits
        // give (NaN fails f > 0 and lands on 0, as the conversion gives 0).
        v4f fx = fh * (vx / vz) + fw;
        v4f fy = fh * (vy / vz) + fh;
        fx = fx > zero ? fx : zero;
        fy = fy > zero ? fy : zero;
        const v4f lx = {mx, mx, mx, mx}, ly = {my, my, my, my};
        fx = fx < lx ? fx : lx;
        fy = fy < ly ? fy : ly;
        const v4i sx = __builtin_convertvector(fx, v4i), sy = __builtin_convertvector(fy, v4i);
        v4i sn, hl;
        if constexpr (T >= 100) {
            const v4f nx = {q0[3], q1[3], q2[3], q3[3]};
            const v4f ny = {q0[4], q1[4], q2[4], q3[4]};
            const v4f nz = {q0[5], q1[5], q2[5], q3[5]};
            shades4(e, hlth, nx, ny, nz, &sn, &hl);
        }
        for (int l = 0; l < 4; l++) {
            corner_s& s = cc.slot[list[k + l]];
            s.vx = vx[l], s.vy = vy[l], s.vz = vz[l];
            s.inside = in[l] != 0;
            s.sx = sx[l], s.sy = sy[l];
            if constexpr (T >= 100) s.sn = sn[l], s.hl = hl[l];
        }
    }
    // What is left of the corner: the facing shade, texture coordinates.
    if constexpr (T == 100) return;
    for (int k = 0; k < n; k++) {
        const float* q = cc.points + size_t(list[k]) * stride;
        if constexpr (T >= 100)
            cornerattrs<T, false>(e, q[0], q[1], q[2], q[3], q[4], q[5], cc.slot[list[k]]);
        else
            cornerattrs<T>(e, q[0], q[1], q[2], 0.0f, 0.0f, 0.0f, cc.slot[list[k]]);
    }
}

// Prepares triangle t of entry e in the order frame.h gives; false when it
// is not drawn (degenerate, facing away, wholly behind the eye).
// Screen: also the screen corners and the plane (the merge compares them).
// Faced: t came from facingrun with the kept planes, which has tested its
// facing already, and cornerrun has made its corners current. Always
// inlined into the triangle loops: it runs once per triangle of the order.
template <int T, bool Screen, bool Faced = false>
[[gnu::always_inline]] inline bool prepare(const mem_render_entry_s* e, int t, tri_s& r,
                                           const cornercache_s& cc) {
    constexpr bool vn = T >= 100;
    constexpr int mt = T % 100;

    // World corners are needed past their corners' cache only by the merge
    // and by the reflection of face normals.
    constexpr bool allu = Screen || T == 40;

    // Back faces against the geometry's kept planes, before the fetch
    // (unless facingrun has left them out already).
    const kept_tri_s* kt = cc.tris ? cc.tris + t : nullptr;
    const kept_plane_s* kp = cc.planes ? cc.planes + t : nullptr;
    if (!Faced && kp && !(kp->wnx * camx + kp->wny * camy + kp->wnz * camz > kp->xpx))
        return false;

    // Fetch: from the kept copies only the points a corner still needs.
    int pt[3];
    if (kt) {
        pt[0] = kt->pt[0], pt[1] = kt->pt[1], pt[2] = kt->pt[2];
        if constexpr (Screen) r.wnx = kp->wnx, r.wny = kp->wny, r.wnz = kp->wnz, r.xpx = kp->xpx;
        if constexpr (!vn) {
            const float* fn = cc.normals + 3 * size_t(t);
            for (int i = 0; i < 3; i++) r.nx[i] = fn[0], r.ny[i] = fn[1], r.nz[i] = fn[2];
        }
    } else if constexpr (vn) {
        const triangles_s* tr = stored<triangles_s>(e->triangles, t);
        pt[0] = tr->pt1, pt[1] = tr->pt2, pt[2] = tr->pt3;
        for (int i = 0; i < 3; i++) {
            const points_s* p = stored<points_s>(e->points, pt[i]);
            r.ux[i] = p->x, r.uy[i] = p->y, r.uz[i] = p->z;
            r.nx[i] = p->nx, r.ny[i] = p->ny, r.nz[i] = p->nz;
        }
    } else {
        const trianglef_s* tr = stored<trianglef_s>(e->triangles, t);
        pt[0] = tr->pt1, pt[1] = tr->pt2, pt[2] = tr->pt3;
        for (int i = 0; i < 3; i++) {
            const pointf_s* p = stored<pointf_s>(e->points, pt[i]);
            r.ux[i] = p->x, r.uy[i] = p->y, r.uz[i] = p->z;
            r.nx[i] = tr->nx, r.ny[i] = tr->ny, r.nz[i] = tr->nz;
        }
    }
    constexpr int stride = vn ? 6 : 3;
    auto keptpoint = [&](int i) {
        const float* q = cc.points + size_t(pt[i]) * stride;
        r.ux[i] = q[0], r.uy[i] = q[1], r.uz[i] = q[2];
        if constexpr (vn) r.nx[i] = q[3], r.ny[i] = q[4], r.nz[i] = q[5];
    };
    if constexpr (allu)
        if (kt)
            for (int i = 0; i < 3; i++) keptpoint(i);

    // Back faces, in world space: front-facing means counter-clockwise seen
    // from the eye, that is the eye strictly on the normal's side.
    if (!kt) {
        if (!worldplane(r.ux, r.uy, r.uz, &r.wnx, &r.wny, &r.wnz, &r.xpx)) return false;
        // Written as a negated test so that a NaN plane (corrupt points) is skipped too.
        if (!(r.wnx * camx + r.wny * camy + r.wnz * camz > r.xpx)) return false;
    }

    // The corners: view and screen positions, and what the point alone
    // decides of shade, highlight and texture coordinates. Unrolled: a loop
    // of three mispredicts its end now and then.
    const corner_s* sc[3];
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++) {
        assert(unsigned(pt[i]) < unsigned(cc.size));
        corner_s& s = cc.slot[pt[i]];
        assert(!Faced || s.stamp == cc.stamp);
        if (!Faced && s.stamp != cc.stamp) {
            if (!allu && kt) keptpoint(i);
            corner<T, Screen>(e, r.ux[i], r.uy[i], r.uz[i], r.nx[i], r.ny[i], r.nz[i], s);
            s.stamp = cc.stamp;
        }
        sc[i] = &s;
    }
    if constexpr (Screen) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++) {
            const corner_s& s = *sc[i];
            r.sx[i] = s.sx, r.sy[i] = s.sy;
            if constexpr (vn) r.sn[i] = T == 150 ? s.fs : s.sn, r.hl[i] = s.hl;
        }
    } else {
        // Pixel, shade and highlight of the three corners, one block each,
        // turned into the triangle's rows of corners (the fourth lanes
        // repeat corner 2 and are never read).
        v4i c[3];
        for (int i = 0; i < 3; i++) std::memcpy(&c[i], &sc[i]->sx, sizeof(v4i));
        const v4i lo = __builtin_shuffle(c[0], c[1], v4i{0, 4, 1, 5});    // sx0 sx1 sy0 sy1
        const v4i hi = __builtin_shuffle(c[0], c[1], v4i{2, 6, 3, 7});    // sn0 sn1 hl0 hl1
        const v4i px = __builtin_shuffle(lo, c[2], v4i{0, 1, 4, 4});
        const v4i py = __builtin_shuffle(lo, c[2], v4i{2, 3, 5, 5});
        std::memcpy(r.px, &px, sizeof px);
        std::memcpy(r.py, &py, sizeof py);
        if constexpr (vn && T != 150) {
            const v4i sn = __builtin_shuffle(hi, c[2], v4i{0, 1, 6, 6});
            const v4i hl = __builtin_shuffle(hi, c[2], v4i{2, 3, 7, 7});
            std::memcpy(r.sn, &sn, sizeof sn);
            std::memcpy(r.hl, &hl, sizeof hl);
        } else if constexpr (vn) {
            for (int i = 0; i < 3; i++) r.sn[i] = sc[i]->fs, r.hl[i] = sc[i]->hl;
        }
    }
    if constexpr (mt != 0 && (vn || mt != 40)) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++) r.stx[i] = sc[i]->stx, r.sty[i] = sc[i]->sty;
    }
    // Three corners inside are in front of the eye, and the rasterizer call
    // needs only their pixels; else the view corners, for the clipper.
    r.inside = !Screen && sc[0]->inside && sc[1]->inside && sc[2]->inside;
    if (!r.inside) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++) r.vx[i] = sc[i]->vx, r.vy[i] = sc[i]->vy, r.vz[i] = sc[i]->vz;
        // Wholly behind the eye; a triangle partly behind is the clipper's.
        if (r.vz[0] < 0.0f && r.vz[1] < 0.0f && r.vz[2] < 0.0f) return false;
    }

    // Face normals: one shade and highlight for the triangle. Transparent
    // materials shade by facing the viewer, not by the light (the highlight
    // still comes from the light shade).
    if constexpr (!vn) {
        r.sn[0] = r.sn[1] = r.sn[2] = clampsn(lightshade(r.nx[0], r.ny[0], r.nz[0]));
        r.hl[0] = r.hl[1] = r.hl[2] =
            clamphl(highlightlevel(r.sn[0], r.nx[0], r.ny[0], r.nz[0], e, hlth));
        if constexpr (T == 50)
            r.sn[0] = r.sn[1] = r.sn[2] = clampsn(facingshade(r.nx[0], r.ny[0], r.nz[0], e));
    }

    // Texture coordinates: the reflection of a face-normal entry follows the
    // face, so it is not the point's alone; the wrapping maps mend the seam.
    if constexpr (T == 40) {
        for (int i = 0; i < 3; i++)
            txreflection(r.ux[i], r.uy[i], r.uz[i], r.nx[i], r.ny[i], r.nz[i], &r.stx[i],
                         &r.sty[i]);
    }
    if constexpr (mt == 20 || mt == 30) txseam(&r.stx[0], &r.stx[1], &r.stx[2], false);
    if constexpr (mt == 40) txseam(&r.stx[0], &r.stx[1], &r.stx[2], true);
    return true;
}

inline void trace(const mem_render_entry_s* e, int t, int clipper, rasterizer_fn f,
                  int sn1, int sn2, int sn3, int hl1, int hl2, int hl3) {
    frame_call_s c{e, t, clipper, f, {sn1, sn2, sn3}, {hl1, hl2, hl3}};
    frame_trace(c);
}

// Shades or highlights of a call that passes none.
inline constexpr int kNone[3] = {0, 0, 0};

// One shade and highlight: vertex 1's.
inline void call0(const mem_render_entry_s* e, int t, const tri_s& r, rasterizer_fn f,
                  rasterizer_at_fn fa) {
    const int sn = r.sn[0], hl = r.hl[0];
    if (frame_trace) trace(e, t, kClipT0, f, sn, sn, sn, hl, hl, hl);
    if (r.inside) return drawinside(fa, r.px, r.py, r.sn, r.hl, nullptr, nullptr);
    clipt0(f, 0, r.vx[0], r.vy[0], r.vz[0], r.vx[1], r.vy[1], r.vz[1], r.vx[2], r.vy[2], r.vz[2],
           sn, hl);
}

inline void call1(const mem_render_entry_s* e, int t, const tri_s& r, rasterizer_fn f,
                  rasterizer_at_fn fa, bool highlights) {
    const int* hs = highlights ? r.hl : kNone;
    if (frame_trace) trace(e, t, kClipT1, f, r.sn[0], r.sn[1], r.sn[2], hs[0], hs[1], hs[2]);
    if (r.inside) return drawinside(fa, r.px, r.py, r.sn, hs, nullptr, nullptr);
    clipt1(f, 0, r.vx[0], r.vy[0], r.vz[0], r.sn[0], hs[0], r.vx[1], r.vy[1], r.vz[1], r.sn[1],
           hs[1], r.vx[2], r.vy[2], r.vz[2], r.sn[2], hs[2]);
}

// shades / highlights: pass the triangle's values, or zeros.
inline void call2(const mem_render_entry_s* e, int t, const tri_s& r, rasterizer_fn f,
                  rasterizer_at_fn fa, bool shades, bool highlights) {
    const int* ns = shades ? r.sn : kNone;
    const int* hs = highlights ? r.hl : kNone;
    if (frame_trace) trace(e, t, kClipT2, f, ns[0], ns[1], ns[2], hs[0], hs[1], hs[2]);
    if (r.inside) return drawinside(fa, r.px, r.py, ns, hs, r.stx, r.sty);
    clipt2(f, 0, r.vx[0], r.vy[0], r.vz[0], ns[0], hs[0], r.stx[0], r.sty[0], r.vx[1], r.vy[1],
           r.vz[1], ns[1], hs[1], r.stx[1], r.sty[1], r.vx[2], r.vy[2], r.vz[2], ns[2], hs[2],
           r.stx[2], r.sty[2]);
}

inline void unlit(const mem_render_entry_s* e, int t, const tri_s& r) {
    attf = e->texture->t.texture.ambient;
    call2(e, t, r, a08100, a08100_at, false, false);
}

// The dispatch table. Merged: drawn by the group merge, where type 30
// follows the rule of 10, 20 and 40.
template <int T, bool Merged>
inline void dispatch(const mem_render_entry_s* e, int t, const tri_s& r) {
    const bool anyhl = (r.hl[0] | r.hl[1] | r.hl[2]) != 0;
    if constexpr (T == 0) {
        call0(e, t, r, f08000, f08000_at);
    } else if constexpr (T == 100) {
        if (anyhl)
            call1(e, t, r, s08010, s08010_at, true);
        else if (r.sn[0] == r.sn[1] && r.sn[1] == r.sn[2])
            call0(e, t, r, f08000, f08000_at);
        else
            call1(e, t, r, s08000, s08000_at, false);
    } else if constexpr (T == 10 || T == 20 || T == 40 || (T == 30 && Merged)) {
        if (r.hl[0] != 0)
            call2(e, t, r, f08110, f08110_at, true, true);
        else if (r.sn[0] != 0)
            call2(e, t, r, f08100, f08100_at, true, false);
        else
            unlit(e, t, r);
    } else if constexpr (T == 30 || T == 110 || T == 120 || T == 130 || T == 140) {
        if (anyhl)
            call2(e, t, r, s08110, s08110_at, true, true);
        else if (r.sn[0] == 0 && r.sn[1] == 0 && r.sn[2] == 0)
            unlit(e, t, r);
        else if (r.sn[0] == r.sn[1] && r.sn[1] == r.sn[2])
            call2(e, t, r, f08100, f08100_at, true, false);
        else
            call2(e, t, r, s08100, s08100_at, true, false);
    } else if constexpr (T == 50) {
        call2(e, t, r, f08011, f08011_at, true, true);
    } else if constexpr (T == 150) {
        call2(e, t, r, s08011, s08011_at, true, true);
    }
}

}  // namespace kmx::frame_detail
