// clip.cpp -- clipt0, clipt1, clipt2: one plane step, written once over the
// number of integer attributes a vertex carries (0, 2 or 4).
#include "render/clip/clip.h"

#include <array>
#include <cstdint>

#include "render/math/math.h"
#include "scene/entry.h"

namespace kmx {

namespace {

// A vertex in view space with its carried attributes: sn, hl (clipt1) and
// stx, sty (clipt2).
template <int K>
struct CVtx {
    float x, y, z;
    std::array<int, K> at;
};

// The same vertex in a plane's frame: a, b along the plane, d the signed
// distance from it (d >= 0 inside the pyramid).
template <int K>
struct PVtx {
    float a, b, d;
    std::array<int, K> at;
};

// Columns 1 to 3 of a plane matrix, row by row.
struct Frame3 {
    float m11, m12, m13, m21, m22, m23, m31, m32, m33, m41, m42, m43;
};

#define KMX_FRAME3(m) Frame3{m##11, m##12, m##13, m##21, m##22, m##23, m##31, m##32, m##33, m##41, m##42, m##43}

// Plane 0 right (partner left), 1 left (right), 2 top (bottom), 3 bottom (top).
inline Frame3 plane_matrix(int plane) {
    switch (plane) {
    case 0: return KMX_FRAME3(vr);
    case 1: return KMX_FRAME3(vl);
    case 2: return KMX_FRAME3(vt);
    default: return KMX_FRAME3(vb);
    }
}
inline Frame3 partner_matrix(int plane) {
    switch (plane) {
    case 0: return KMX_FRAME3(vl);
    case 1: return KMX_FRAME3(vr);
    case 2: return KMX_FRAME3(vb);
    default: return KMX_FRAME3(vt);
    }
}

inline float distance(const Frame3& m, float x, float y, float z) {
    return x * m.m13 + y * m.m23 + z * m.m33 + m.m43;
}

template <int K>
inline PVtx<K> to_plane(const Frame3& m, const CVtx<K>& v, float d) {
    PVtx<K> p;
    p.a = v.x * m.m11 + v.y * m.m21 + v.z * m.m31 + m.m41;
    p.b = v.x * m.m12 + v.y * m.m22 + v.z * m.m32 + m.m42;
    p.d = d;
    p.at = v.at;
    return p;
}

template <int K>
inline CVtx<K> to_view(const Frame3& m, const PVtx<K>& p) {
    CVtx<K> v;
    v.x = p.a * m.m11 + p.b * m.m21 + p.d * m.m31 + m.m41;
    v.y = p.a * m.m12 + p.b * m.m22 + p.d * m.m32 + m.m42;
    v.z = p.a * m.m13 + p.b * m.m23 + p.d * m.m33 + m.m43;
    v.at = p.at;
    return v;
}

// The point where the edge from A (outside, dA < 0) to B (inside, dB > 0)
// meets the plane. Always interpolated from the outside end A, so an edge
// shared by two triangles is cut at the same point whichever way it comes.
template <int K>
inline PVtx<K> cut(const PVtx<K>& A, const PVtx<K>& B) {
    PVtx<K> p;
    float den = B.d - A.d;
    p.a = A.a + (-A.d) * ((B.a - A.a) / den);
    p.b = A.b + (-A.d) * ((B.b - A.b) / den);
    p.d = 0.0f;
    for (int k = 0; k < K; k++) {
        // The difference in 64 bits: texture coordinates may be any 32-bit value.
        float diff = static_cast<float>(int64_t(B.at[k]) - int64_t(A.at[k]));
        p.at[k] = ftoi(static_cast<float>(A.at[k]) + (-A.d) * (diff / den));
    }
    return p;
}

template <int K>
inline void swap_pv(PVtx<K>& a, PVtx<K>& b) {
    PVtx<K> t = a;
    a = b;
    b = t;
}

// clipt0 carries no attributes: its one shade and highlight ride along.
struct Flat {
    int sn1, hl1;
};

template <int K>
void draw(rasterizer_fn render_tri, const CVtx<K>& v1, const CVtx<K>& v2, const CVtx<K>& v3,
          Flat flat) {
    // A triangle through the eye keeps a vertex at the apex (z = 0) after
    // cutting; it is seen edge-on and has nothing to show. NaN fails too.
    if (!(v1.z > 0.0f) || !(v2.z > 0.0f) || !(v3.z > 0.0f)) return;
    x1 = project_x(v1.x, v1.z);
    y1 = project_y(v1.y, v1.z);
    x2 = project_x(v2.x, v2.z);
    y2 = project_y(v2.y, v2.z);
    x3 = project_x(v3.x, v3.z);
    y3 = project_y(v3.y, v3.z);
    if constexpr (K == 0) {
        n1 = flat.sn1;
        h1 = flat.hl1;
    } else {
        n1 = v1.at[0]; h1 = v1.at[1];
        n2 = v2.at[0]; h2 = v2.at[1];
        n3 = v3.at[0]; h3 = v3.at[1];
    }
    if constexpr (K == 4) {
        tx1 = v1.at[2]; ty1 = v1.at[3];
        tx2 = v2.at[2]; ty2 = v2.at[3];
        tx3 = v3.at[2]; ty3 = v3.at[3];
    }
    render_tri();
    markvisible();
}

template <int K>
void clip(rasterizer_fn render_tri, int plane, const CVtx<K>& v1, const CVtx<K>& v2,
          const CVtx<K>& v3, Flat flat);

// Hands an emitted triangle (in the plane's frame) to the next plane, back in
// view space through the partner matrix.
template <int K>
inline void emit(rasterizer_fn render_tri, int plane, const Frame3& back, const PVtx<K>& p1,
                 const PVtx<K>& p2, const PVtx<K>& p3, Flat flat) {
    CVtx<K> v1 = to_view(back, p1), v2 = to_view(back, p2), v3 = to_view(back, p3);
    if (plane == 3)
        draw(render_tri, v1, v2, v3, flat);
    else
        clip(render_tri, plane + 1, v1, v2, v3, flat);
}

template <int K>
void clip(rasterizer_fn render_tri, int plane, const CVtx<K>& v1, const CVtx<K>& v2,
          const CVtx<K>& v3, Flat flat) {
    if (plane < 0 || plane > 3) return;
    const Frame3 m = plane_matrix(plane);
    float d1 = distance(m, v1.x, v1.y, v1.z);
    float d2 = distance(m, v2.x, v2.y, v2.z);
    float d3 = distance(m, v3.x, v3.y, v3.z);
    if (d1 <= 0.0f && d2 <= 0.0f && d3 <= 0.0f) return;   // outside, or in the plane
    if (!(d1 < 0.0f) && !(d2 < 0.0f) && !(d3 < 0.0f)) {
        if (plane == 3)
            draw(render_tri, v1, v2, v3, flat);
        else
            clip(render_tri, plane + 1, v1, v2, v3, flat);
        return;
    }
    PVtx<K> p1 = to_plane(m, v1, d1), p2 = to_plane(m, v2, d2), p3 = to_plane(m, v3, d3);
    if (p1.d > p2.d) swap_pv(p1, p2);
    if (p1.d > p3.d) swap_pv(p1, p3);
    if (p2.d > p3.d) swap_pv(p2, p3);
    const Frame3 back = partner_matrix(plane);
    if (p2.d > 0.0f) {
        // Two vertices inside: both cuts from vertex 1 as it was; the piece at
        // vertex 1's side first, depth first through the remaining planes.
        PVtx<K> P = cut(p1, p3), Q = cut(p1, p2);
        emit(render_tri, plane, back, P, Q, p3, flat);
        emit(render_tri, plane, back, p2, Q, p3, flat);
    } else {
        // One vertex inside; a vertex 2 exactly on the plane stays as it is.
        PVtx<K> P = cut(p1, p3);
        if (p2.d != 0.0f) p2 = cut(p2, p3);
        emit(render_tri, plane, back, P, p2, p3, flat);
    }
}

}  // namespace

void clipt0(rasterizer_fn render_tri, int plane,
            float ux1, float uy1, float uz1, float ux2, float uy2, float uz2,
            float ux3, float uy3, float uz3, int sn1, int hl1) {
    clip<0>(render_tri, plane, {ux1, uy1, uz1, {}}, {ux2, uy2, uz2, {}}, {ux3, uy3, uz3, {}},
            Flat{sn1, hl1});
}

void clipt1(rasterizer_fn render_tri, int plane,
            float ux1, float uy1, float uz1, int sn1, int hl1,
            float ux2, float uy2, float uz2, int sn2, int hl2,
            float ux3, float uy3, float uz3, int sn3, int hl3) {
    clip<2>(render_tri, plane, {ux1, uy1, uz1, {sn1, hl1}}, {ux2, uy2, uz2, {sn2, hl2}},
            {ux3, uy3, uz3, {sn3, hl3}}, Flat{0, 0});
}

void clipt2(rasterizer_fn render_tri, int plane,
            float ux1, float uy1, float uz1, int sn1, int hl1, int stx1, int sty1,
            float ux2, float uy2, float uz2, int sn2, int hl2, int stx2, int sty2,
            float ux3, float uy3, float uz3, int sn3, int hl3, int stx3, int sty3) {
    clip<4>(render_tri, plane, {ux1, uy1, uz1, {sn1, hl1, stx1, sty1}},
            {ux2, uy2, uz2, {sn2, hl2, stx2, sty2}}, {ux3, uy3, uz3, {sn3, hl3, stx3, sty3}},
            Flat{0, 0});
}

}  // namespace kmx
