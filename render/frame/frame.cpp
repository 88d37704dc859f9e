// frame.cpp -- the frame renderer and the interleaving of overlapping groups.
//
// One triangle loop per entry type, instantiated from one template, so the
// type is tested once per entry; inside the loop every branch on the
// material is resolved at compile time. The merge of a group keeps each
// entry's pending triangle in the entry itself and re-dispatches on the type
// per triangle (groups are rare and small).
#include "render/frame/frame.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "dib/framebuf.h"
#include "render/clip/clip.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace kmx {

float hlth = 0.0f;
void (*frame_trace)(const frame_call_s& call) = nullptr;

namespace {

constexpr float kExhausted = -666.0f;   // vzmax of an entry with no pending triangle
constexpr float kTakesPart = -1.0f;     // an entry takes part in a pass when vzmax >= this
constexpr float kExtentRatio = 10.0f;   // depth extents this far apart: the plane-side branch

// The triangle being prepared or drawn.
struct tri_s {
    float ux[3], uy[3], uz[3];          // world corners
    float nx[3], ny[3], nz[3];          // normals (the face normal copied for face-normal types)
    float vx[3], vy[3], vz[3];          // view corners
    int sx[3], sy[3];                   // screen corners (merge only)
    int sn[3], hl[3];                   // shade 0..255, highlight 0..31
    int stx[3], sty[3];                 // texture coordinates
    float wnx, wny, wnz, xpx;           // unit plane normal, plane offset
};

// The maths keeps its results in range; the rasterizers index tables with
// these, so the limits are enforced once more where they are handed over.
inline int clampsn(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int clamphl(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

constexpr bool knowntype(int t) {
    return t == 0 || t == 10 || t == 20 || t == 30 || t == 40 || t == 50 || t == 100 ||
           t == 110 || t == 120 || t == 130 || t == 140 || t == 150;
}

// Triangle number at position k of a view-order table; false when a page
// on the way is missing.
inline bool ddhat(const vas* root, int k, int* t) {
    if (!root || k < 0 || k >= kPagedCapacity) return false;
    const vas* mid = static_cast<const vas*>(root->va[k >> 10]);
    if (!mid) return false;
    const ddh_table_entry_a* leaf = static_cast<const ddh_table_entry_a*>(mid->va[(k >> 5) & 31]);
    if (!leaf) return false;
    *t = leaf->tri_no[k & 31];
    return true;
}

// Entry fields and tables the entry's type needs; an entry lacking one
// draws nothing.
bool drawable(const mem_render_entry_s* e) {
    if (!knowntype(e->type) || !e->texture || !e->geometry || !e->points || !e->triangles ||
        !e->ddh)
        return false;
    const mem_texture_s& m = e->texture->t.texture;
    if (!m.litear || !m.hilitear) return false;
    int mt = e->type % 100;
    if (mt != 0 && mt != 50 && (!m.textax || !m.textay)) return false;
    if (mt == 50 && (!m.transrr || !m.transrg || !m.transrb || !transa)) return false;
    return true;
}

// What a triangle's corner yields from its point alone, kept per point for
// the entry being drawn: a point is shared by up to six triangles, and the
// same operations on the same inputs give the same bits, so each is worked
// out once per entry and frame. A slot is current when its stamp is the
// entry's; stamps are never reused while a slot may hold them, so nothing is
// cleared between frames.
struct corner_s {
    uint32_t stamp;
    float vx, vy, vz;                   // view corner
    int sx, sy;                         // screen corner (merge only)
    int sn, hl;                         // light shade, highlight (vertex normals)
    int fs;                             // facing shade (type 150)
    int stx, sty;                       // texture coordinates (before the seam)
};

// One cache per entry being prepared at the same time: the single entry
// uses the first, a group one per entry in chain order. They grow when a
// geometry needs more than they hold, which happens in the first frames
// only; points beyond a cache are worked out every time.
struct cornercache_s {
    corner_s* slot = nullptr;
    int size = 0;
    uint32_t stamp = 0;
};
std::vector<std::vector<corner_s>> g_caches;
std::vector<cornercache_s> g_cachectx;
uint32_t g_stamp = 0;

// A fresh stamp; on the (very rare) wrap of the counter every slot is
// cleared so that no stale slot can match.
uint32_t nextstamp() {
    if (++g_stamp == 0) {
        for (auto& c : g_caches)
            for (corner_s& s : c) s.stamp = 0;
        g_stamp = 1;
    }
    return g_stamp;
}

// The cache for the i-th entry prepared together, made current for e.
// Room for n caches; a cache found earlier stays where it is until the
// next call.
void reservecaches(int n) {
    if (int(g_caches.size()) < n) {
        g_caches.resize(size_t(n));
        g_cachectx.resize(size_t(n));
    }
}

cornercache_s* cachefor(int i, const mem_render_entry_s* e) {
    reservecaches(i + 1);
    int n = e->geometry ? e->geometry->t.geometry.no_points : 0;
    n = n < 0 ? 0 : (n > kPagedCapacity ? kPagedCapacity : n);
    std::vector<corner_s>& v = g_caches[size_t(i)];
    if (int(v.size()) < n) v.resize(size_t(n), corner_s{});
    cornercache_s& c = g_cachectx[size_t(i)];
    c.slot = v.data();
    c.size = int(v.size());
    c.stamp = nextstamp();
    return &c;
}

// A corner's values from its point: position u, normal n (vertex normals).
template <int T, bool Screen>
inline void corner(const mem_render_entry_s* e, float ux, float uy, float uz, float nx, float ny,
                   float nz, corner_s& c) {
    constexpr bool vn = T >= 100;
    constexpr int mt = T % 100;
    if constexpr (vn) {
        c.sn = clampsn(lightshade(nx, ny, nz));
        c.hl = clamphl(highlightlevel(c.sn, nx, ny, nz, e, hlth));
    }
    c.vx = ux * tc11 + uy * tc21 + uz * tc31 + tc41;
    c.vy = ux * tc12 + uy * tc22 + uz * tc32 + tc42;
    c.vz = ux * tc13 + uy * tc23 + uz * tc33 + tc43;
    if constexpr (Screen) projectsc(c.vx, c.vy, c.vz, &c.sx, &c.sy);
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

// Steps 1 to 8 of the triangle preparation for triangle t of entry e (the
// shade moved behind the back-face test, which does not read it; the
// corners' values from the cache).
// Screen: also the screen corners (the merge compares them).
template <int T, bool Screen>
inline bool prepare(const mem_render_entry_s* e, int t, tri_s& r, const cornercache_s& cc) {
    constexpr bool vn = T >= 100;
    constexpr int mt = T % 100;

    // Fetch.
    int pt[3];
    if constexpr (vn) {
        const triangles_s* tr = pa_get<triangles_s>(e->triangles, t);
        if (!tr) return false;
        pt[0] = tr->pt1, pt[1] = tr->pt2, pt[2] = tr->pt3;
        const points_s* p[3] = {pa_get<points_s>(e->points, pt[0]),
                                pa_get<points_s>(e->points, pt[1]),
                                pa_get<points_s>(e->points, pt[2])};
        if (!p[0] || !p[1] || !p[2]) return false;
        for (int i = 0; i < 3; i++) {
            r.ux[i] = p[i]->x, r.uy[i] = p[i]->y, r.uz[i] = p[i]->z;
            r.nx[i] = p[i]->nx, r.ny[i] = p[i]->ny, r.nz[i] = p[i]->nz;
        }
    } else {
        const trianglef_s* tr = pa_get<trianglef_s>(e->triangles, t);
        if (!tr) return false;
        pt[0] = tr->pt1, pt[1] = tr->pt2, pt[2] = tr->pt3;
        const pointf_s* p[3] = {pa_get<pointf_s>(e->points, pt[0]),
                                pa_get<pointf_s>(e->points, pt[1]),
                                pa_get<pointf_s>(e->points, pt[2])};
        if (!p[0] || !p[1] || !p[2]) return false;
        for (int i = 0; i < 3; i++) {
            r.ux[i] = p[i]->x, r.uy[i] = p[i]->y, r.uz[i] = p[i]->z;
            r.nx[i] = tr->nx, r.ny[i] = tr->ny, r.nz[i] = tr->nz;
        }
    }

    // Back faces, in world space: front-facing means counter-clockwise seen
    // from the eye, that is the eye strictly on the normal's side.
    float ex = r.ux[1] - r.ux[0], ey = r.uy[1] - r.uy[0], ez = r.uz[1] - r.uz[0];
    float fx = r.ux[2] - r.ux[0], fy = r.uy[2] - r.uy[0], fz = r.uz[2] - r.uz[0];
    float cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
    float len = std::sqrt(cx * cx + cy * cy + cz * cz);
    if (len == 0.0f) return false;
    r.wnx = cx / len, r.wny = cy / len, r.wnz = cz / len;
    r.xpx = r.wnx * r.ux[0] + r.wny * r.uy[0] + r.wnz * r.uz[0];
    // Written as a negated test so that a NaN plane (corrupt points) is skipped too.
    if (!(r.wnx * camx + r.wny * camy + r.wnz * camz > r.xpx)) return false;

    // The corners: view and screen positions, and what the point alone
    // decides of shade, highlight and texture coordinates.
    corner_s local{};
    const corner_s* c[3];
    for (int i = 0; i < 3; i++) {
        if (unsigned(pt[i]) < unsigned(cc.size)) {
            corner_s& s = cc.slot[pt[i]];
            if (s.stamp != cc.stamp) {
                corner<T, Screen>(e, r.ux[i], r.uy[i], r.uz[i], r.nx[i], r.ny[i], r.nz[i], s);
                s.stamp = cc.stamp;
            }
            c[i] = &s;
        } else {
            corner<T, Screen>(e, r.ux[i], r.uy[i], r.uz[i], r.nx[i], r.ny[i], r.nz[i], local);
            r.vx[i] = local.vx, r.vy[i] = local.vy, r.vz[i] = local.vz;
            r.sx[i] = local.sx, r.sy[i] = local.sy;
            r.sn[i] = local.sn, r.hl[i] = local.hl;
            r.stx[i] = local.stx, r.sty[i] = local.sty;
            if constexpr (T == 150) r.sn[i] = local.fs;
            c[i] = nullptr;
        }
    }
    for (int i = 0; i < 3; i++) {
        if (!c[i]) continue;
        r.vx[i] = c[i]->vx, r.vy[i] = c[i]->vy, r.vz[i] = c[i]->vz;
        if constexpr (Screen) r.sx[i] = c[i]->sx, r.sy[i] = c[i]->sy;
        if constexpr (vn) r.sn[i] = T == 150 ? c[i]->fs : c[i]->sn, r.hl[i] = c[i]->hl;
        if constexpr (mt != 0 && (vn || mt != 40)) r.stx[i] = c[i]->stx, r.sty[i] = c[i]->sty;
    }
    // Wholly behind the eye; a triangle partly behind is the clipper's.
    if (r.vz[0] < 0.0f && r.vz[1] < 0.0f && r.vz[2] < 0.0f) return false;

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

inline void call0(const mem_render_entry_s* e, int t, const tri_s& r, rasterizer_fn f, int sn,
                  int hl) {
    if (frame_trace) trace(e, t, kClipT0, f, sn, sn, sn, hl, hl, hl);
    clipt0(f, 0, r.vx[0], r.vy[0], r.vz[0], r.vx[1], r.vy[1], r.vz[1], r.vx[2], r.vy[2], r.vz[2],
           sn, hl);
}

inline void call1(const mem_render_entry_s* e, int t, const tri_s& r, rasterizer_fn f,
                  bool highlights) {
    int h1 = highlights ? r.hl[0] : 0, h2 = highlights ? r.hl[1] : 0, h3 = highlights ? r.hl[2] : 0;
    if (frame_trace) trace(e, t, kClipT1, f, r.sn[0], r.sn[1], r.sn[2], h1, h2, h3);
    clipt1(f, 0, r.vx[0], r.vy[0], r.vz[0], r.sn[0], h1, r.vx[1], r.vy[1], r.vz[1], r.sn[1], h2,
           r.vx[2], r.vy[2], r.vz[2], r.sn[2], h3);
}

// shades / highlights: pass the triangle's values, or zeros.
inline void call2(const mem_render_entry_s* e, int t, const tri_s& r, rasterizer_fn f,
                  bool shades, bool highlights) {
    int n1 = shades ? r.sn[0] : 0, n2 = shades ? r.sn[1] : 0, n3 = shades ? r.sn[2] : 0;
    int h1 = highlights ? r.hl[0] : 0, h2 = highlights ? r.hl[1] : 0, h3 = highlights ? r.hl[2] : 0;
    if (frame_trace) trace(e, t, kClipT2, f, n1, n2, n3, h1, h2, h3);
    clipt2(f, 0, r.vx[0], r.vy[0], r.vz[0], n1, h1, r.stx[0], r.sty[0], r.vx[1], r.vy[1], r.vz[1],
           n2, h2, r.stx[1], r.sty[1], r.vx[2], r.vy[2], r.vz[2], n3, h3, r.stx[2], r.sty[2]);
}

inline void unlit(const mem_render_entry_s* e, int t, const tri_s& r) {
    attf = e->texture->t.texture.ambient;
    call2(e, t, r, a08100, false, false);
}

// The dispatch table. Merged: drawn by the group merge, where type 30
// follows the rule of 10, 20 and 40.
template <int T, bool Merged>
inline void dispatch(const mem_render_entry_s* e, int t, const tri_s& r) {
    const bool anyhl = (r.hl[0] | r.hl[1] | r.hl[2]) != 0;
    if constexpr (T == 0) {
        call0(e, t, r, f08000, r.sn[0], r.hl[0]);
    } else if constexpr (T == 100) {
        if (anyhl)
            call1(e, t, r, s08010, true);
        else if (r.sn[0] == r.sn[1] && r.sn[1] == r.sn[2])
            call0(e, t, r, f08000, r.sn[0], r.hl[0]);
        else
            call1(e, t, r, s08000, false);
    } else if constexpr (T == 10 || T == 20 || T == 40 || (T == 30 && Merged)) {
        if (r.hl[0] != 0)
            call2(e, t, r, f08110, true, true);
        else if (r.sn[0] != 0)
            call2(e, t, r, f08100, true, false);
        else
            unlit(e, t, r);
    } else if constexpr (T == 30 || T == 110 || T == 120 || T == 130 || T == 140) {
        if (anyhl)
            call2(e, t, r, s08110, true, true);
        else if (r.sn[0] == 0 && r.sn[1] == 0 && r.sn[2] == 0)
            unlit(e, t, r);
        else if (r.sn[0] == r.sn[1] && r.sn[1] == r.sn[2])
            call2(e, t, r, f08100, true, false);
        else
            call2(e, t, r, s08100, true, false);
    } else if constexpr (T == 50) {
        call2(e, t, r, f08011, true, true);
    } else if constexpr (T == 150) {
        call2(e, t, r, s08011, true, true);
    }
}

// The elements of a scene are allocated one by one and the view order
// visits them out of index order, so a fetch would often wait on memory:
// ask early for a later triangle's record, and for the points of a nearer
// one whose record has had time to arrive.
constexpr int kPrefetchTri = 16;
constexpr int kPrefetchPoints = 8;

inline void prefetchtri(const mem_render_entry_s* e, int k) {
    int t;
    if (!ddhat(e->ddh, k, &t)) return;
    if (void** s = pa_slot(e->triangles, t)) __builtin_prefetch(*s);
}

template <bool VN>
inline void prefetchpoints(const mem_render_entry_s* e, int k, const cornercache_s& cc) {
    int t;
    if (!ddhat(e->ddh, k, &t)) return;
    using tri_t = std::conditional_t<VN, triangles_s, trianglef_s>;
    const tri_t* tr = pa_get<tri_t>(e->triangles, t);
    if (!tr) return;
    for (int p : {tr->pt1, tr->pt2, tr->pt3}) {
        if (void** s = pa_slot(e->points, p)) __builtin_prefetch(*s);
        if (unsigned(p) < unsigned(cc.size)) __builtin_prefetch(&cc.slot[p]);
    }
}

template <int T>
void drawentry_t(mem_render_entry_s* e) {
    const vas* ddh = e->ddh;
    const int n = e->no_ddh;
    tri_s r;
    const cornercache_s& cc = *cachefor(0, e);
    for (int k = 0; k < n; k++) {
        if (k + kPrefetchTri < n) prefetchtri(e, k + kPrefetchTri);
        if (k + kPrefetchPoints < n) prefetchpoints<(T >= 100)>(e, k + kPrefetchPoints, cc);
        int t;
        if (!ddhat(ddh, k, &t)) continue;
        if (!prepare<T, false>(e, t, r, cc)) continue;
        dispatch<T, false>(e, t, r);
    }
}

// --- group merge ---------------------------------------------------------

// fmin and fmax as the library has them (a NaN yields the other value),
// without the call; of two zeros either may come back, which no depth
// comparison can tell apart.
inline float fmin2(float a, float b) { return a != a ? b : (b != b ? a : (a < b ? a : b)); }
inline float fmax2(float a, float b) { return a != a ? b : (b != b ? a : (a > b ? a : b)); }

void store(mem_render_entry_s* e, const tri_s& r) {
    e->ux1 = r.ux[0], e->uy1 = r.uy[0], e->uz1 = r.uz[0];
    e->ux2 = r.ux[1], e->uy2 = r.uy[1], e->uz2 = r.uz[1];
    e->ux3 = r.ux[2], e->uy3 = r.uy[2], e->uz3 = r.uz[2];
    e->vx1 = r.vx[0], e->vy1 = r.vy[0], e->vz1 = r.vz[0];
    e->vx2 = r.vx[1], e->vy2 = r.vy[1], e->vz2 = r.vz[1];
    e->vx3 = r.vx[2], e->vy3 = r.vy[2], e->vz3 = r.vz[2];
    e->wnx = r.wnx, e->wny = r.wny, e->wnz = r.wnz, e->xpx = r.xpx;
    e->sx1 = r.sx[0], e->sy1 = r.sy[0], e->sn1 = r.sn[0], e->hl1 = r.hl[0];
    e->stx1 = r.stx[0], e->sty1 = r.sty[0];
    e->sx2 = r.sx[1], e->sy2 = r.sy[1], e->sn2 = r.sn[1], e->hl2 = r.hl[1];
    e->stx2 = r.stx[1], e->sty2 = r.sty[1];
    e->sx3 = r.sx[2], e->sy3 = r.sy[2], e->sn3 = r.sn[2], e->hl3 = r.hl[2];
    e->stx3 = r.stx[2], e->sty3 = r.sty[2];
    e->vzmin = fmin2(r.vz[0], fmin2(r.vz[1], r.vz[2]));
    e->vzmax = fmax2(r.vz[0], fmax2(r.vz[1], r.vz[2]));
}

void load(const mem_render_entry_s* e, tri_s& r) {
    r.vx[0] = e->vx1, r.vy[0] = e->vy1, r.vz[0] = e->vz1;
    r.vx[1] = e->vx2, r.vy[1] = e->vy2, r.vz[1] = e->vz2;
    r.vx[2] = e->vx3, r.vy[2] = e->vy3, r.vz[2] = e->vz3;
    r.sn[0] = e->sn1, r.sn[1] = e->sn2, r.sn[2] = e->sn3;
    r.hl[0] = e->hl1, r.hl[1] = e->hl2, r.hl[2] = e->hl3;
    r.stx[0] = e->stx1, r.stx[1] = e->stx2, r.stx[2] = e->stx3;
    r.sty[0] = e->sty1, r.sty[1] = e->sty2, r.sty[2] = e->sty3;
}

// Looks for the entry's next drawable triangle from position k on and makes
// it the pending one; marks the entry exhausted when the order runs out.
template <int T>
void seek_t(mem_render_entry_s* e, int k, const cornercache_s& cc) {
    tri_s r;
    const int n = e->no_ddh;
    for (; k < n; k++) {
        if (k + kPrefetchTri < n) prefetchtri(e, k + kPrefetchTri);
        if (k + kPrefetchPoints < n) prefetchpoints<(T >= 100)>(e, k + kPrefetchPoints, cc);
        int t;
        if (!ddhat(e->ddh, k, &t)) continue;
        if (prepare<T, true>(e, t, r, cc)) {
            store(e, r);
            e->currtri = k;
            return;
        }
    }
    e->vzmax = kExhausted;
}

template <int T>
void drawpending_t(const mem_render_entry_s* e) {
    tri_s r;
    load(e, r);
    int t = 0;                          // the triangle number is for the trace only
    if (frame_trace) ddhat(e->ddh, e->currtri, &t);
    dispatch<T, true>(e, t, r);
}

#define KMX_FRAME_TYPES(X) \
    X(0) X(10) X(20) X(30) X(40) X(50) X(100) X(110) X(120) X(130) X(140) X(150)

void seek(mem_render_entry_s* e, int k, const cornercache_s& cc) {
    switch (e->type) {
#define X(T)                 \
    case T:                  \
        seek_t<T>(e, k, cc); \
        return;
        KMX_FRAME_TYPES(X)
#undef X
    }
    e->vzmax = kExhausted;
}

void drawpending(const mem_render_entry_s* e) {
    switch (e->type) {
#define X(T)                \
    case T:                 \
        drawpending_t<T>(e); \
        return;
        KMX_FRAME_TYPES(X)
#undef X
    }
}

// An end of one interval strictly inside the other; identical intervals do
// not overlap.
template <class V>
inline bool overlaps(V a0, V a1, V c0, V c1) {
    return (a1 > c0 && a1 < c1) || (a0 > c0 && a0 < c1) || (c1 > a0 && c1 < a1) ||
           (c0 > a0 && c0 < a1);
}

// Corners of p's pending triangle strictly in front of / behind q's plane.
struct sides_s {
    int front, behind;
};
sides_s sides(const mem_render_entry_s* p, const mem_render_entry_s* q) {
    const float px[3] = {p->ux1, p->ux2, p->ux3};
    const float py[3] = {p->uy1, p->uy2, p->uy3};
    const float pz[3] = {p->uz1, p->uz2, p->uz3};
    sides_s s{0, 0};
    for (int i = 0; i < 3; i++) {
        float d = q->wnx * px[i] + q->wny * py[i] + q->wnz * pz[i];
        if (d > q->xpx) s.front++;
        if (d < q->xpx) s.behind++;
    }
    return s;
}

inline bool infrontofdeeper(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    return 2.0f * e->vzmax - e->vzmin > 2.0f * b->vzmax - b->vzmin;
}
inline bool fartherbysum(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    return e->vzmax + e->vzmin > b->vzmax + b->vzmin;
}

}  // namespace

// --- screen-space tests --------------------------------------------------

int pointinseg(int x1, int y1, int x2, int y2, int x3, int y3, int sx1, int sy1) {
    if (x1 == x2) {
        if (x3 > x1) return sx1 > x1 ? 1 : 0;
        return sx1 <= x1 ? 1 : 0;
    }
    // Screen corners of a triangle far outside the frame reach the int range:
    // their differences are taken in 64 bits.
    float a = float(int64_t(y2) - y1) / float(int64_t(x2) - x1);
    float c = float(y1) - float(x1) * a;
    if (float(y3) > a * float(x3) + c) return float(sy1) > a * float(sx1) + c ? 1 : 0;
    return float(sy1) <= a * float(sx1) + c ? 1 : 0;
}

int pointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3, int ssx1, int ssy1) {
    return pointinseg(sx1, sy1, sx2, sy2, sx3, sy3, ssx1, ssy1) &&
                   pointinseg(sx1, sy1, sx3, sy3, sx2, sy2, ssx1, ssy1) &&
                   pointinseg(sx2, sy2, sx3, sy3, sx1, sy1, ssx1, ssy1)
               ? 1
               : 0;
}

int anypointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3, int ssx1, int ssy1,
                  int ssx2, int ssy2, int ssx3, int ssy3) {
    if (pointintri(sx1, sy1, sx2, sy2, sx3, sy3, ssx1, ssy1)) return 1;
    if (pointintri(sx1, sy1, sx2, sy2, sx3, sy3, ssx2, ssy2)) return 1;
    if (pointintri(sx1, sy1, sx2, sy2, sx3, sy3, ssx3, ssy3)) return 1;
    if (pointintri(ssx1, ssy1, ssx2, ssy2, ssx3, ssy3, sx1, sy1)) return 1;
    if (pointintri(ssx1, ssy1, ssx2, ssy2, ssx3, ssy3, sx2, sy2)) return 1;
    if (pointintri(ssx1, ssy1, ssx2, ssy2, ssx3, ssy3, sx3, sy3)) return 1;
    return 0;
}

namespace {
inline bool within(float v, float a, float b) {
    return a <= b ? (v >= a && v <= b) : (v >= b && v <= a);
}
}  // namespace

// Edge A (x1,y1,z1)-(x2,y2,z2) against edge B (x3,y3,z3)-(x4,y4,z4), z the
// view depth. A crossing must lie on both edges: where one edge is vertical,
// its x must fall within the other's x range and the crossing's y within its
// own y range.
int interseg(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
             float z3, float x4, float y4, float z4) {
    if ((x1 == x3 && y1 == y3) || (x1 == x4 && y1 == y4) || (x2 == x3 && y2 == y3) ||
        (x2 == x4 && y2 == y4))
        return 0;
    const bool avert = x1 == x2, bvert = x3 == x4;
    float za, zb;
    if (!avert && !bvert) {
        float aa = (y2 - y1) / (x2 - x1), ca = y1 - x1 * aa;
        float ab = (y4 - y3) / (x4 - x3), cb = y3 - x3 * ab;
        if (aa == ab) return 0;
        float xi = (ca - cb) / (ab - aa);
        if (!within(xi, x1, x2) || !within(xi, x3, x4)) return 0;
        za = z1 + (z2 - z1) * (xi - x1) / (x2 - x1);
        zb = z3 + (z4 - z3) * (xi - x3) / (x4 - x3);
    } else if (!avert) {
        float aa = (y2 - y1) / (x2 - x1), ca = y1 - x1 * aa;
        if (!within(x3, x1, x2)) return 0;
        float yi = aa * x3 + ca;
        if (!within(yi, y3, y4)) return 0;
        if (y4 == y3) return 0;
        za = z1 + (z2 - z1) * (x3 - x1) / (x2 - x1);
        zb = z3 + (z4 - z3) * (yi - y3) / (y4 - y3);
    } else if (!bvert) {
        float ab = (y4 - y3) / (x4 - x3), cb = y3 - x3 * ab;
        if (!within(x1, x3, x4)) return 0;
        float yi = ab * x1 + cb;
        if (!within(yi, y1, y2)) return 0;
        if (y2 == y1) return 0;
        za = z1 + (z2 - z1) * (yi - y1) / (y2 - y1);
        zb = z3 + (z4 - z3) * (x1 - x3) / (x4 - x3);
    } else {
        return 0;
    }
    return zb >= za ? 2 : 1;
}

int intertri(int sx1, int sy1, float vz1, int sx2, int sy2, float vz2, int sx3, int sy3, float vz3,
             int ssx1, int ssy1, float svz1, int ssx2, int ssy2, float svz2, int ssx3, int ssy3,
             float svz3) {
    // Edges 1-2, 1-3, 2-3 of each triangle.
    const float ax[3][2] = {{float(sx1), float(sx2)}, {float(sx1), float(sx3)}, {float(sx2), float(sx3)}};
    const float ay[3][2] = {{float(sy1), float(sy2)}, {float(sy1), float(sy3)}, {float(sy2), float(sy3)}};
    const float az[3][2] = {{vz1, vz2}, {vz1, vz3}, {vz2, vz3}};
    const float bx[3][2] = {{float(ssx1), float(ssx2)}, {float(ssx1), float(ssx3)}, {float(ssx2), float(ssx3)}};
    const float by[3][2] = {{float(ssy1), float(ssy2)}, {float(ssy1), float(ssy3)}, {float(ssy2), float(ssy3)}};
    const float bz[3][2] = {{svz1, svz2}, {svz1, svz3}, {svz2, svz3}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            int r = interseg(ax[i][0], ay[i][0], az[i][0], ax[i][1], ay[i][1], az[i][1], bx[j][0],
                             by[j][0], bz[j][0], bx[j][1], by[j][1], bz[j][1]);
            if (r) return r;
        }
    return 0;
}

// --- precedence ----------------------------------------------------------

bool drawnbefore(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    const float de = e->vzmax - e->vzmin, db = b->vzmax - b->vzmin;
    if (de > kExtentRatio * db || db > kExtentRatio * de) {
        // Very different extents: widen every range by its own size. The
        // screen boxes may hold saturated values, so widen in 64 bits.
        const int64_t ew = int64_t(e->sxmax) - e->sxmin, eh = int64_t(e->symax) - e->symin;
        const int64_t bw = int64_t(b->sxmax) - b->sxmin, bh = int64_t(b->symax) - b->symin;
        const bool depth = overlaps(e->vzmin - de, e->vzmax + de, b->vzmin - db, b->vzmax + db);
        const bool xs = overlaps(e->sxmin - ew, e->sxmax + ew, b->sxmin - bw, b->sxmax + bw);
        const bool ys = overlaps(e->symin - eh, e->symax + eh, b->symin - bh, b->symax + bh);
        if (!(depth && xs && ys)) return fartherbysum(e, b);
        if (de > db) {
            sides_s s = sides(b, e);
            if (s.front == 3) return true;
            if (s.behind == 3) return false;
        } else {
            sides_s s = sides(e, b);
            if (s.front == 3) return false;
            if (s.behind == 3) return true;
        }
        return infrontofdeeper(e, b);
    }

    if (e->vzmin > b->vzmax) return true;
    if (!(overlaps(e->vzmin, e->vzmax, b->vzmin, b->vzmax) &&
          overlaps(e->sxmin, e->sxmax, b->sxmin, b->sxmax) &&
          overlaps(e->symin, e->symax, b->symin, b->symax)))
        return fartherbysum(e, b);

    int r = intertri(b->sx1, b->sy1, b->vz1, b->sx2, b->sy2, b->vz2, b->sx3, b->sy3, b->vz3,
                     e->sx1, e->sy1, e->vz1, e->sx2, e->sy2, e->vz2, e->sx3, e->sy3, e->vz3);
    if (r == 2) return true;
    if (r == 1) return false;
    if (!anypointintri(b->sx1, b->sy1, b->sx2, b->sy2, b->sx3, b->sy3, e->sx1, e->sy1, e->sx2,
                       e->sy2, e->sx3, e->sy3))
        return fartherbysum(e, b);
    sides_s sb = sides(b, e);           // b's corners against e's plane
    if (sb.front == 3) return true;
    if (sb.front == 0) return false;
    sides_s se = sides(e, b);           // e's corners against b's plane
    if (se.front == 0) return true;
    if (se.front == 3) return false;
    return fartherbysum(e, b);
}

// --- drawing -------------------------------------------------------------

void setentryglobals(const mem_render_entry_s* e) {
    const mem_texture_s& m = e->texture->t.texture;
    hlth = m.highlight;
    ptl = m.litear;
    pth = m.hilitear;
    const int t = e->type;
    const int mt = t % 100;
    if (t == 0 || t == 10 || t == 30 || t == 100 || t == 110 || t == 120 || t == 130) {
        pred = m.color.red;
        pgreen = m.color.green;
        pblue = m.color.blue;
    }
    if (mt != 0) {
        pti = m.textax;
        pta = m.textay;
    }
    if (mt == 50) {
        ptr = m.transrr;
        ptg = m.transrg;
        ptb = m.transrb;
        trctr = e->transctr;
        txtransparent_setup(e);
    } else if (mt == 20 || mt == 40) {
        txwrap_setup();
    } else if (mt == 30) {
        tmapfacx = kTmapFacX;           // cylindrical rows are linear in height
    }
    if (mt == 20 || mt == 30) {
        const mem_geometry_s& g = e->geometry->t.geometry;
        objcx = (g.xmin + g.xmax) * 0.5f;
        objcy = (g.ymin + g.ymax) * 0.5f;
        objcz = (g.zmin + g.zmax) * 0.5f;
    }
}

void drawentry(mem_render_entry_s* e) {
    reap = e;
    if (!drawable(e)) return;
    setentryglobals(e);
    switch (e->type) {
#define X(T)                 \
    case T:                  \
        drawentry_t<T>(e);   \
        break;
        KMX_FRAME_TYPES(X)
#undef X
    }
}

void drawgroup(mem_render_entry_s* first) {
    reap = first;
    int n = 0;
    for (mem_render_entry_s* e = first; e; e = e->next_entry) n++;
    reservecaches(n);
    // The entry whose material globals are set: nothing the clippers and
    // rasterizers call writes them, so an entry selected again in a row
    // finds them as it left them (a trace callback is not trusted with that).
    const mem_render_entry_s* set = nullptr;
    int i = 0;
    for (mem_render_entry_s* e = first; e; e = e->next_entry, i++) {
        if (e->off_screen || !drawable(e)) {
            e->vzmax = kExhausted;
            continue;
        }
        setentryglobals(e);
        set = e;
        seek(e, 0, *cachefor(i, e));
    }
    for (;;) {
        mem_render_entry_s* sel = nullptr;
        int seli = 0;
        i = 0;
        for (mem_render_entry_s* e = first; e; e = e->next_entry, i++) {
            if (!(e->vzmax >= kTakesPart)) continue;
            if (!sel || drawnbefore(e, sel)) sel = e, seli = i;
        }
        if (!sel) break;
        if (sel != set || frame_trace) setentryglobals(sel);
        set = sel;
        drawpending(sel);
        seek(sel, sel->currtri + 1, g_cachectx[size_t(seli)]);
    }
    reap = first;
}

void render(void*) {
    reapbase = nullptr;
    rendlist();
    dobackground();
    for (mem_render_entry_s* e = reapbase; e; e = e->next_group) {
        if (e->off_screen) continue;
        if (!e->next_entry)
            drawentry(e);
        else
            drawgroup(e);
    }
}

}  // namespace kmx
