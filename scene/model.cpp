// model.cpp -- the scene model's tables, cursors, paged-array store and release.
#include "scene/model.h"

#include <cstring>
#include <type_traits>

namespace kmx {

// Grows and releases the paged arrays that hold a loaded scene. The two store functions create
// whichever pages are missing on the way to an index, and the release functions walk the same
// levels downwards. A record can be reached from objs and from a number table too, so
// deletefilestruct deletes records through objs alone and then drops only the pages of the other
// tables. The roots are static and start with null slots, which every test for a missing page
// relies on.
vas objs, geos, texs, maps, inss, renl;
int file_no_obj = 0;

mem_object_header_s* ohap = nullptr;
mem_object_header_s* ohap1 = nullptr;
mem_object_header_s* ohap2 = nullptr;
mem_render_entry_s* reap = nullptr;

void** pa_store_slot(vas* root, int i) {
    if (!root || i < 0 || i >= kPagedCapacity) return nullptr;
    // Element 1100, for example, takes top slot 1, middle slot 2 and leaf slot 12. Because m and l
    // are references, assigning a new page also hooks it into its parent.
    void*& m = root->va[i >> 10];
    if (!m) m = new vas{};
    void*& l = static_cast<vas*>(m)->va[(i >> 5) & 31];
    if (!l) l = new vas{};
    return &static_cast<vas*>(l)->va[i & 31];
}

void pa_ddh_store(vas* root, int i, int tri_no) {
    if (!root || i < 0 || i >= kPagedCapacity) return;
    void*& m = root->va[i >> 10];
    if (!m) m = new vas{};
    void*& l = static_cast<vas*>(m)->va[(i >> 5) & 31];
    // This leaf holds ints, not pointers, so such a table must be released by freeddh; freepages
    // would treat the leaf as a vas.
    if (!l) l = new ddh_table_entry_a{};
    static_cast<ddh_table_entry_a*>(l)->tri_no[i & 31] = tri_no;
}

namespace {

// Releases the pages below root (and, when T is not void, the elements in
// its leaf slots); the root itself stays. Walking the pages present rather
// than the counts frees exactly what a partly read record built as well.
template <class T>
void freepages(vas* root) {
    if (!root) return;
    for (void*& m : root->va) {
        if (!m) continue;
        vas* mid = static_cast<vas*>(m);
        for (void*& l : mid->va) {
            if (!l) continue;
            vas* leaf = static_cast<vas*>(l);
            // With T void the slots are left alone, since their records belong to objs. Empty
            // slots need no test, as deleting null does nothing.
            if constexpr (!std::is_void_v<T>)
                for (void* e : leaf->va) delete static_cast<T*>(e);
            delete leaf;
            l = nullptr;
        }
        delete mid;
        m = nullptr;
    }
}

void freeddh(vas* root) {
    if (!root) return;
    for (void*& m : root->va) {
        if (!m) continue;
        vas* mid = static_cast<vas*>(m);
        for (void*& l : mid->va) {
            delete static_cast<ddh_table_entry_a*>(l);
            l = nullptr;
        }
        delete mid;
        m = nullptr;
    }
}

template <class T>
void freelist(vas*& root) {
    freepages<T>(root);
    delete root;
    root = nullptr;
}

void freeobject(mem_object_header_s* o) {
    switch (o->type) {
    case kObjGeometryV:
    case kObjGeometryF: {
        mem_geometry_s& g = o->t.geometry;
        // The element types must match those the record type was stored with, because the slots
        // are untyped and delete trusts the cast.
        if (o->type == kObjGeometryV) {
            freelist<points_s>(g.points);
            freelist<triangles_s>(g.triangles);
        } else {
            freelist<pointf_s>(g.points);
            freelist<trianglef_s>(g.triangles);
        }
        for (vas*& d : g.ddh) {
            freeddh(d);
            delete d;
            d = nullptr;
        }
        delete[] g.kept_planes;
        delete[] g.kept_tris;
        delete[] g.kept_normals;
        delete[] g.kept_points;
        g.kept_planes = nullptr;
        g.kept_tris = nullptr;
        g.kept_normals = nullptr;
        g.kept_points = nullptr;
        break;
    }
    case kObjInstance:
    case kObjChildInstance:
        freelist<geom_instance_s>(o->t.geom_instance.geoms);
        freelist<inst_instance_s>(o->t.geom_instance.instances);
        break;
    case kObjMap:
        DibFree(o->t.map.pdibmap);
        o->t.map.pdibmap = nullptr;
        break;
    case kObjTexture: {
        mem_texture_s& x = o->t.texture;
        delete x.litear;
        delete x.hilitear;
        delete x.transrr;
        delete x.transrg;
        delete x.transrb;
        delete x.textax;
        delete x.textay;
        delete x.smootha;
        delete x.transpa;
        // A bitmap not marked as owned is only forgotten here, so that it is not freed twice.
        if (x.pdibmap && x.pdibdel == 1) DibFree(x.pdibmap);
        x.pdibmap = nullptr;
        break;
    }
    default:
        break;
    }
    // The tables still hold this address until deletefilestruct clears their pages.
    delete o;
}

}  // namespace

void deletefilestruct() {
    if (file_no_obj > 0) {
        int n = file_no_obj;
        // Zeroed first, so a repeated call skips the loop; n keeps the count for this one.
        file_no_obj = 0;
        for (int i = 0; i < n; i++) {
            auto* o = pa_get<mem_object_header_s>(&objs, i);
            if (o) freeobject(o);
        }
    }
    // Clearing the pages also when nothing was counted makes a load that
    // failed before it set the count leave nothing behind.
    freepages<void>(&geos);
    freepages<void>(&inss);
    freepages<void>(&texs);
    freepages<void>(&maps);
    freepages<void>(&objs);
    ohap = ohap1 = ohap2 = nullptr;
}

}  // namespace kmx
