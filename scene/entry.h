// entry.h -- the render entry: one placed geometry for one frame.
//
// The render-list builder creates an entry the first time its slot is used
// and rewrites it every frame; the clipper marks tri_vis; the frame renderer
// and the group merge keep their drawing state in it. Entries persist until
// the render list is released.
#pragma once
#include <cstdint>

#include "scene/model.h"

namespace kmx {

// Entry type: 0 face normals / 100 vertex normals, plus the material path.
enum : int {
    kEntPlain = 0,
    kEntPlanar = 10,
    kEntSpherical = 20,
    kEntCylindrical = 30,
    kEntReflection = 40,
    kEntTransparent = 50,
    kEntVertexNormals = 100,
};

// Every entry type there is, face normals first: X(code) once per type. The
// frame renderer instantiates one triangle loop per code of this table, and
// an entry whose type is not in it draws nothing.
#define KMX_ENTRY_TYPES(X) \
    X(0) X(10) X(20) X(30) X(40) X(50) X(100) X(110) X(120) X(130) X(140) X(150)

constexpr bool isentrytype(int t) {
    switch (t) {
#define KMX_ENTRY_TYPE_CASE(T) case T:
        KMX_ENTRY_TYPES(KMX_ENTRY_TYPE_CASE)
#undef KMX_ENTRY_TYPE_CASE
        return true;
    }
    return false;
}

struct mem_render_entry_s {
    int type;                                   // entry type code
    int off_screen;                             // 1: not drawn this frame
    int tri_vis;                                // 1 once a triangle reached a rasterizer
    vas* points;                                // own root page: copy of the geometry's root slots
    vas* triangles;
    vas* ddh;                                   // chosen view-order table
    int no_ddh;
    int rend_mode;                              // effective drawing class
    float xmin, ymin, zmin, xmax, ymax, zmax;   // geometry's bounding box
    int sxmax, symax, sxmin, symin;             // screen rectangle of the box
    float vzmin, vzmax;                         // view-depth range (reused by the group merge)
    float uzmin, uzmax;                         // copy of the depth range
    int group_no, group_mem;                    // not read
    mem_render_entry_s* next_group;             // next entry of the draw chain
    mem_render_entry_s* next_entry;             // next member of this group
    mem_render_entry_s* last_group;             // not read
    mem_render_entry_s* last_entry;             // leader: the group's last member
    int processed;                              // 0 new, 1 member, 2 leader/single, 3 chained
    int grp_sxmax, grp_symax, grp_sxmin, grp_symin;
    float grp_vzmin, grp_vzmax;
    int currtri;                                // group merge: cursor into ddh
    float ux1, uy1, uz1, ux2, uy2, uz2, ux3, uy3, uz3;   // pending triangle, scene coords
    float vx1, vy1, vz1, vx2, vy2, vz2, vx3, vy3, vz3;   // view coords
    float wnx, wny, wnz;                        // unit face normal
    float xpx;                                  // plane offset
    int sx1, sy1, sn1, hl1, stx1, sty1;
    int sx2, sy2, sn2, hl2, stx2, sty2;
    int sx3, sy3, sn3, hl3, stx3, sty3;
    float hc11, hc21, hc31, hc41;               // highlight column
    float rc11, rc21, rc31, rc41;               // texture / reflection / facing column 1
    float tc11, tc21, tc31, tc41;               // texture column 2
    float zc11, zc21, zc31, zc41;               // texture column 3
    mem_object_header_s* geometry;
    mem_object_header_s* texture;
    uint8_t transctr;                           // transparent entry number this frame
};

}  // namespace kmx
