// list.cpp -- builds, groups and chains the render list once per frame.
#include "render/list/list.h"

#include <algorithm>

#include "dib/framebuf.h"
#include "render/math/math.h"
#include "scene/model.h"

namespace kmx {

int renlent = 0;
mem_render_entry_s* reapbase = nullptr;
uint8_t tottr = 1;
int maxmpass = 3;
int rmergesw = 0;
int renllost = 0;

namespace {

// Slot i's entry for the current frame, so that the quadratic grouping and
// the chain read a flat array instead of walking three page levels. Filled
// before each stage from renl; sized once for every slot renl can hold.
mem_render_entry_s* slotent[kMaxRenderEntries];
// Scratch for the chain: slot numbers of one class, sorted.
int chainord[kMaxRenderEntries];

// Strict overlap: an end of one interval lies strictly inside the other.
// Equal or merely touching intervals do not overlap.
template <class T>
inline bool overlaps(T amin, T amax, T bmin, T bmax) {
    return (amax > bmin && amax < bmax) || (amin > bmin && amin < bmax) ||
           (bmax > amin && bmax < amax) || (bmin > amin && bmin < amax);
}

// The slot's entry, created with its three root pages on first use.
mem_render_entry_s* takeslot(int i) {
    void** s = pa_store_slot(&renl, i);
    if (!*s) {
        auto* e = new mem_render_entry_s{};
        e->points = new vas{};
        e->triangles = new vas{};
        e->ddh = new vas{};
        *s = e;
    }
    return static_cast<mem_render_entry_s*>(*s);
}

inline void copyroot(vas* to, const vas* from) {
    for (int i = 0; i < kPageSlots; i++) to->va[i] = from ? from->va[i] : nullptr;
}

// Fills the entry in slot renlent for geometry ohap of instance ohap1, whose
// material is tex. Returns false when the entry is rejected (not visible).
bool buildentry(mem_render_entry_s* e, mem_object_header_s* tex) {
    const mem_geometry_s& g = ohap->t.geometry;
    e->off_screen = 0;
    e->tri_vis = 0;
    e->next_group = nullptr;
    e->next_entry = nullptr;
    e->last_group = nullptr;
    e->last_entry = nullptr;
    e->processed = 0;

    int k = whichddhv();
    if (g.no_ddh[k] < 1) return false;

    int sxmax = -32000, symax = -32000, sxmin = 32000, symin = 32000;
    float vzmax = -1e18f, vzmin = 1e18f;
    for (int c = 0; c < 8; c++) {
        ux = (c & 1) ? g.xmax : g.xmin;
        uy = (c & 2) ? g.ymax : g.ymin;
        uz = (c & 4) ? g.zmax : g.zmin;
        transfsc();
        sxmax = std::max(sxmax, sx);
        sxmin = std::min(sxmin, sx);
        symax = std::max(symax, sy);
        symin = std::min(symin, sy);
        if (vz > vzmax) vzmax = vz;
        if (vz < vzmin) vzmin = vz;
    }
    e->sxmax = sxmax;
    e->symax = symax;
    e->sxmin = sxmin;
    e->symin = symin;
    e->vzmin = e->uzmin = vzmin;
    e->vzmax = e->uzmax = vzmax;
    // A NaN depth (a degenerate camera) fails the test and is rejected too.
    if (sxmax <= 0 || sxmin >= picw || symax <= 0 || symin >= pich || !(vzmax > 0.0f)) return false;

    int mode = g.rend_mode;
    if (mode == 0) mode = ohap1->t.geom_instance.rend_mode;
    if (mode == 0) mode = file_rend_mode;
    e->rend_mode = mode;
    e->geometry = ohap;
    e->grp_sxmax = sxmax;
    e->grp_symax = symax;
    e->grp_sxmin = sxmin;
    e->grp_symin = symin;
    e->grp_vzmin = vzmin;
    e->grp_vzmax = vzmax;
    e->xmin = g.xmin;
    e->ymin = g.ymin;
    e->zmin = g.zmin;
    e->xmax = g.xmax;
    e->ymax = g.ymax;
    e->zmax = g.zmax;

    copyroot(e->points, g.points);
    copyroot(e->triangles, g.triangles);
    copyroot(e->ddh, g.ddh[k]);
    e->no_ddh = g.no_ddh[k];

    e->texture = tex;
    ohap2 = tex;
    const mem_texture_s& t = tex->t.texture;
    int type = ohap->type == kObjGeometryF ? kEntPlain : kEntVertexNormals;
    if (t.map_type == 1) {
        type += kEntPlanar;
        calctxp();
        e->rc11 = rc12, e->rc21 = rc22, e->rc31 = rc32, e->rc41 = rc42;
        e->tc11 = rc13, e->tc21 = rc23, e->tc31 = rc33, e->tc41 = rc43;
    } else if (t.map_type >= 2) {
        if (t.map_type == 2) {
            type += kEntSpherical;
            calctxs();
        } else {
            type += kEntCylindrical;
            calctxc();
        }
        e->rc11 = rc11, e->rc21 = rc21, e->rc31 = rc31, e->rc41 = rc41;
        e->tc11 = rc12, e->tc21 = rc22, e->tc31 = rc32, e->tc41 = rc42;
        e->zc11 = rc13, e->zc21 = rc23, e->zc31 = rc33, e->zc41 = rc43;
    } else if (t.map_type == 0 && (t.trans > 0.0f || t.reflection > 0.0f)) {
        if (t.trans > 0.0f) {
            type += kEntTransparent;
            e->transctr = tottr++;
        } else {
            type += kEntReflection;
        }
        calcr();
        e->rc11 = rc11, e->rc21 = rc21, e->rc31 = rc31, e->rc41 = rc41;
    }
    e->type = type;

    calch();
    e->hc11 = hc11, e->hc21 = hc21, e->hc31 = hc31, e->hc41 = hc41;
    return true;
}

void loadslots() {
    for (int i = 0; i < renlent; i++) slotent[i] = pa_get<mem_render_entry_s>(&renl, i);
}

inline bool chainpass(int pass, int mode) {
    if (pass == 0) return mode == 2;
    if (pass == 1) return mode >= 10;
    return mode == 3;
}

}  // namespace

void rendlist() {
    calct();
    calcvt();
    calcl();
    renlent = 0;
    tottr = 1;

    renllost = 0;

    for (int o = 0; o < file_no_obj; o++) {
        mem_object_header_s* inst = pa_get<mem_object_header_s>(&objs, o);
        if (!inst || inst->type != kObjInstance) continue;
        ohap1 = inst;
        const mem_geom_instance_s& gi = inst->t.geom_instance;
        for (int j = 0; j < gi.no_geom; j++) {
            const geom_instance_s* ref = pa_get<geom_instance_s>(gi.geoms, j);
            if (!ref) continue;
            // References to numbers no record defined are skipped.
            mem_object_header_s* geo = pa_get<mem_object_header_s>(&geos, ref->geom_no);
            if (!geo) continue;
            mem_object_header_s* tex = pa_get<mem_object_header_s>(&texs, geo->t.geometry.texture);
            if (!tex) continue;
            if (renlent >= kMaxRenderEntries) {   // the list is full: not drawn, counted
                renllost++;
                continue;
            }
            ohap = geo;
            mem_render_entry_s* e = takeslot(renlent);
            slotent[renlent] = e;
            renlent++;
            reap = e;
            if (!buildentry(e, tex)) {
                e->off_screen = 1;
                renlent--;
            }
        }
    }

    rendgroup();
    rendchain();
}

void rendgroup() {
    loadslots();
    const int n = renlent;
    for (int i = 0; i < n; i++) {
        mem_render_entry_s* l = slotent[i];
        if (l->off_screen == 1 || l->processed > 0) continue;
        l->processed = 2;
        l->last_entry = l;
        if (rmergesw == 1 || l->rend_mode < 10 || maxmpass < 1) continue;
        // Grouping repeats sweeps of maxmpass passes until a sweep merges
        // nothing. A pass that merges nothing changes nothing, so every pass
        // after it merges nothing as well: stopping at the first such pass
        // gives the same groups with fewer passes.
        bool merged;
        do {
            merged = false;
            for (int j = i + 1; j < n; j++) {
                mem_render_entry_s* m = slotent[j];
                if (m->off_screen != 0 || m->processed > 0 || m->rend_mode < 10) continue;
                if (!overlaps(m->sxmin, m->sxmax, l->grp_sxmin, l->grp_sxmax) ||
                    !overlaps(m->symin, m->symax, l->grp_symin, l->grp_symax) ||
                    !overlaps(m->vzmin, m->vzmax, l->grp_vzmin, l->grp_vzmax))
                    continue;
                l->last_entry->next_entry = m;
                l->last_entry = m;
                l->grp_sxmin = std::min(l->grp_sxmin, m->sxmin);
                l->grp_sxmax = std::max(l->grp_sxmax, m->sxmax);
                l->grp_symin = std::min(l->grp_symin, m->symin);
                l->grp_symax = std::max(l->grp_symax, m->symax);
                if (m->vzmin < l->grp_vzmin) l->grp_vzmin = m->vzmin;
                if (m->vzmax > l->grp_vzmax) l->grp_vzmax = m->vzmax;
                m->processed = 1;
                merged = true;
            }
        } while (merged);
    }
}

// The chain takes, over and over, the remaining leader with the greatest
// depth sum above -100.0, the lower slot winning ties. Sorting the
// candidates by (sum descending, slot ascending) yields the same chain in
// n log n; sums of -100.0 or less (and NaN) are never candidates.
void rendchain() {
    loadslots();
    mem_render_entry_s* last = nullptr;
    for (int pass = 0; pass < 3; pass++) {
        int cnt = 0;
        for (int i = 0; i < renlent; i++) {
            mem_render_entry_s* e = slotent[i];
            if (e->processed != 2 || !chainpass(pass, e->rend_mode)) continue;
            if (!(e->grp_vzmax + e->grp_vzmin > -100.0f)) continue;
            chainord[cnt++] = i;
        }
        std::sort(chainord, chainord + cnt, [](int a, int b) {
            float sa = slotent[a]->grp_vzmax + slotent[a]->grp_vzmin;
            float sb = slotent[b]->grp_vzmax + slotent[b]->grp_vzmin;
            if (sa != sb) return sa > sb;
            return a < b;
        });
        for (int c = 0; c < cnt; c++) {
            mem_render_entry_s* e = slotent[chainord[c]];
            e->processed = 3;
            e->next_group = nullptr;
            if (last)
                last->next_group = e;
            else
                reapbase = e;
            last = e;
        }
    }
}

void deleterenlstruct() {
    for (int t = 0; t < kPageSlots; t++) {
        vas* mid = static_cast<vas*>(renl.va[t]);
        if (!mid) continue;
        for (int m = 0; m < kPageSlots; m++) {
            vas* leaf = static_cast<vas*>(mid->va[m]);
            if (!leaf) continue;
            for (int l = 0; l < kPageSlots; l++) {
                auto* e = static_cast<mem_render_entry_s*>(leaf->va[l]);
                if (!e) continue;
                delete e->points;
                delete e->triangles;
                delete e->ddh;
                delete e;
            }
            delete leaf;
        }
        delete mid;
        renl.va[t] = nullptr;
    }
    renlent = 0;
    reapbase = nullptr;
    reap = nullptr;
}

}  // namespace kmx
