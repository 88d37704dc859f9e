// frame.cpp -- the frame renderer: the draw chain, single entries triangle
// by triangle in their view order, and the material globals of an entry.
//
// One triangle loop per entry type, instantiated from one template, so the
// type is tested once per entry. The group merge is merge.cpp; what both
// share is triangle.h.
#include "render/frame/frame.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "dib/framebuf.h"
#include "render/frame/triangle.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace kmx {

float hlth = 0.0f;
void (*frame_trace)(const frame_call_s& call) = nullptr;

namespace frame_detail {

namespace {

// Per thread: the stretches of a split entry are prepared on several at once.
thread_local std::vector<std::vector<corner_s>> g_caches;
thread_local std::vector<cornercache_s> g_cachectx;
thread_local uint32_t g_stamp = 0;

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

}  // namespace

void reservecaches(int n) {
    if (int(g_caches.size()) < n) {
        g_caches.resize(size_t(n));
        g_cachectx.resize(size_t(n));
    }
}

// Flat copies of e's geometry, kept with it from its first draw when the
// reader made it (its points never change then): each triangle's plane
// (worked out with the same float operations as the per-triangle path) and
// corners, the face normals, and the points, so that the triangle loop reads
// no page of the paged arrays.
template <class Tri, class Pt>
static void makekept(const mem_render_entry_s* e, mem_geometry_s& g) {
    constexpr bool vn = std::is_same_v<Pt, points_s>;
    constexpr int stride = vn ? 6 : 3;
    const int nt = g.no_triangles, np = g.no_points;
    float* pts = new float[size_t(np) * stride];
    for (int p = 0; p < np; p++) {
        const Pt* q = stored<Pt>(e->points, p);
        float* d = pts + size_t(p) * stride;
        d[0] = q->x, d[1] = q->y, d[2] = q->z;
        if constexpr (vn) d[3] = q->nx, d[4] = q->ny, d[5] = q->nz;
    }
    kept_plane_s* planes = new kept_plane_s[size_t(nt)];
    kept_tri_s* tris = new kept_tri_s[size_t(nt)];
    float* normals = vn ? nullptr : new float[size_t(nt) * 3];
    for (int t = 0; t < nt; t++) {
        const Tri* tr = stored<Tri>(e->triangles, t);
        kept_tri_s& k = tris[t];
        k.pt[0] = uint16_t(tr->pt1), k.pt[1] = uint16_t(tr->pt2), k.pt[2] = uint16_t(tr->pt3);
        k.pad = 0;
        float ux[3], uy[3], uz[3];
        for (int i = 0; i < 3; i++) {
            const float* q = pts + size_t(k.pt[i]) * stride;
            ux[i] = q[0], uy[i] = q[1], uz[i] = q[2];
        }
        kept_plane_s& w = planes[t];
        if (!worldplane(ux, uy, uz, &w.wnx, &w.wny, &w.wnz, &w.xpx))
            w.wnx = w.wny = w.wnz = w.xpx = std::numeric_limits<float>::quiet_NaN();
        if constexpr (!vn) {
            normals[3 * size_t(t)] = tr->nx;
            normals[3 * size_t(t) + 1] = tr->ny;
            normals[3 * size_t(t) + 2] = tr->nz;
        }
    }
    g.kept_points = pts;
    g.kept_normals = normals;
    g.kept_planes = planes;
    g.kept_tris = tris;
}

static void keptfor(const mem_render_entry_s* e, cornercache_s& c) {
    c.planes = nullptr, c.tris = nullptr, c.normals = nullptr, c.points = nullptr;
    if (!e->geometry || !e->points || !e->triangles) return;
    mem_geometry_s& g = e->geometry->t.geometry;
    if (g.load_stamp == 0 || g.no_triangles <= 0 || g.no_triangles > kPagedCapacity ||
        g.no_points <= 0 || g.no_points > kPagedCapacity)
        return;
    if (!g.kept_tris) {
        if (e->geometry->type == kObjGeometryV)
            makekept<triangles_s, points_s>(e, g);
        else
            makekept<trianglef_s, pointf_s>(e, g);
    }
    c.planes = g.kept_planes;
    c.tris = g.kept_tris;
    c.normals = g.kept_normals;
    c.points = g.kept_points;
}

const cornercache_s& cachefor(int i, const mem_render_entry_s* e) {
    reservecaches(i + 1);
    int n = e->geometry ? e->geometry->t.geometry.no_points : 0;
    n = n < 0 ? 0 : (n > kPagedCapacity ? kPagedCapacity : n);
    std::vector<corner_s>& v = g_caches[size_t(i)];
    if (int(v.size()) < n) v.resize(size_t(n), corner_s{});
    cornercache_s& c = g_cachectx[size_t(i)];
    c.slot = v.data();
    c.size = int(v.size());
    c.stamp = nextstamp();
    keptfor(e, c);
    return c;
}

const cornercache_s& cacheat(int i) { return g_cachectx[size_t(i)]; }

bool drawable(const mem_render_entry_s* e) {
    if (!isentrytype(e->type) || !e->texture || !e->geometry || !e->points || !e->triangles ||
        !e->ddh)
        return false;
    const mem_texture_s& m = e->texture->t.texture;
    if (!m.litear || !m.hilitear) return false;
    int mt = e->type % 100;
    if (mt != 0 && mt != 50 && (!m.textax || !m.textay)) return false;
    if (mt == 50 && (!m.transrr || !m.transrg || !m.transrb || !transa)) return false;
    return true;
}

namespace {

// Positions begin..end-1 of e's view order, a leaf page at a time.
template <int T>
void drawstretch(void* entry, int begin, int end) {
    const mem_render_entry_s* e = static_cast<const mem_render_entry_s*>(entry);
    tri_s r;
    const cornercache_s& cc = cachefor(0, e);
    auto pagepast = [end](int k) {      // past k's leaf page, at most end
        const int p = (k | (kOrderRun - 1)) + 1;
        return p < end ? p : end;
    };
    if (!cc.tris) {
        int run[kOrderRun];
        for (int k0 = begin; k0 < end;) {
            const int k1 = pagepast(k0);
            const int m = facingrun(e, k0, k1, nullptr, run);
            for (int j = 0; j < m; j++)
                if (prepare<T, false>(e, run[j], r, cc)) dispatch<T, false>(e, run[j], r);
            k0 = k1;
        }
        return;
    }
    // A frame reads more planes, corners and points than the cache keeps,
    // so they are asked for ahead: the planes and corners of the triangles
    // two pages on; the next page's facing test made a page early, and the
    // corner slots and points of the triangles it keeps asked for. (In
    // line: a function of prefetches alone is dropped as one without
    // effects.)
    constexpr int stride = T >= 100 ? 6 : 3;
    if (begin >= end) return;           // the first page is tested before the loop
    int runs[2][kOrderRun];
    int* run = runs[0];
    int* next = runs[1];
    int k1 = pagepast(begin);
    int m = facingrun(e, begin, k1, cc.planes, run);
    for (int k0 = begin; k0 < end;) {
        int mn = 0, k2 = end;
        if (k1 < end) {
            k2 = pagepast(k1);
            if (k2 < end) {
                const int* tn = leafat(e, k2);
                const int n = pagepast(k2) - k2;
                for (int i = 0; i < n; i++) {
                    __builtin_prefetch(&cc.planes[tn[i]]);
                    __builtin_prefetch(&cc.tris[tn[i]]);
                }
            }
            mn = facingrun(e, k1, k2, cc.planes, next);
            for (int j = 0; j < mn; j++) {
                const kept_tri_s& kt = cc.tris[next[j]];
                for (int c = 0; c < 3; c++) {
                    __builtin_prefetch(&cc.slot[kt.pt[c]]);
                    __builtin_prefetch(cc.points + size_t(kt.pt[c]) * stride);
                }
            }
        }
        cornerrun<T>(e, cc, run, m);
        for (int j = 0; j < m; j++)
            if (prepare<T, false, true>(e, run[j], r, cc)) dispatch<T, false>(e, run[j], r);
        std::swap(run, next);
        m = mn;
        k0 = k1;
        k1 = k2;
    }
}

// Stretches of a view order shorter than this cost more to hand to another
// thread than they take to prepare.
constexpr int kMinStretch = 128;

template <int T>
void drawentry_t(mem_render_entry_s* e) {
    // What the first draw of a geometry makes (its kept copies) is made
    // here, before the stretches share it.
    cachefor(0, e);
    if (frame_trace)                    // the trace comes in the one-thread order
        drawstretch<T>(e, 0, e->no_ddh);
    else
        raster_split(e->no_ddh, kMinStretch, drawstretch<T>, e);
}

}  // namespace
}  // namespace frame_detail

// The caches of this thread; those of kmx render's helpers stay with them.
void resetframe() {
    using namespace frame_detail;
    g_caches.clear();
    g_caches.shrink_to_fit();
    g_cachectx.clear();
    g_cachectx.shrink_to_fit();
    g_stamp = 0;
}

// The smooth rasterizer's bytes of a plain-colour material, made the first
// time it is drawn after its tables were (re)made. Only for tables calctext
// made (stamp 0: tables filled some other way, which may change them in
// place): those are drawn working each pixel out.
static const smooth_table* smoothtable(mem_texture_s& m) {
    if (!m.litear || m.tables_stamp == 0) return nullptr;
    smooth_table* t = m.smootha;
    if (t && t->stamp == m.tables_stamp && t->lt == m.litear && t->r == m.color.red &&
        t->g == m.color.green && t->b == m.color.blue)
        return t;
    if (!t) t = m.smootha = new smooth_table;
    smooth_fill(t, m.litear, m.color.red, m.color.green, m.color.blue, m.tables_stamp);
    return t;
}

// The transparent rasterizers' colours of a plain transparent material,
// made again when its tables were (re)made or the palette changed (the
// colours behind are read back from it); as above, only for tables
// calctext made.
static const transparent_table* transparenttable(mem_texture_s& m) {
    if (!m.transrr || !m.transrg || !m.transrb || !m.hilitear || m.tables_stamp == 0) return nullptr;
    transparent_table* t = m.transpa;
    if (!t || !transparent_current(*t, m.transrr, m.transrg, m.transrb, m.hilitear, m.tables_stamp)) {
        if (!t) t = m.transpa = new transparent_table;
        transparent_fill(t, m.transrr, m.transrg, m.transrb, m.hilitear, m.tables_stamp);
    }
    return t->usable ? t : nullptr;
}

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
    pts = t == 0 || t == 100 ? smoothtable(e->texture->t.texture) : nullptr;
    ptt = mt == 50 ? transparenttable(e->texture->t.texture) : nullptr;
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
    using namespace frame_detail;
    reap = e;
    if (!drawable(e)) return;
    setentryglobals(e);
    ontype(e->type, [&](auto T) { drawentry_t<T()>(e); });
}

void render(void*) {
    reapbase = nullptr;
    rendlist();
    dobackground();
    bool marks = false;                 // a transparent entry may have marked transa
    for (mem_render_entry_s* e = reapbase; e; e = e->next_group) {
        if (e->off_screen) continue;
        for (const mem_render_entry_s* m = e; m; m = m->next_entry) marks |= m->type % 100 == kEntTransparent;
        if (!e->next_entry)
            drawentry(e);
        else
            drawgroup(e);
    }
    if (!marks) marksunused();
    framedrawn();
    pts = nullptr;                      // rasterizers called outside a frame work per pixel
    ptt = nullptr;
}

}  // namespace kmx
