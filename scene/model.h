// model.h -- one loaded scene: paged arrays, object records, number tables.
//
// Every collection whose length comes from a file is a paged array of three
// levels of 32 slots (capacity 32768): element i lives at top slot i >> 10,
// middle slot (i >> 5) & 31, leaf slot i & 31. Pages are created on first
// store with all slots null and never move, so pointers into them stay valid
// while the scene is loaded. The object table objs owns the records; the
// number tables (geos, texs, maps, inss) own only their pages.
#pragma once
#include <cstdint>

#include "dib/utils.h"

namespace kmx {

constexpr int kPageSlots = 32;
constexpr int kPagedCapacity = 32768;   // indices 0..32767

// A page: 32 untyped slots.
struct vas {
    void* va[kPageSlots];
};
// The leaf page of a view-order table holds the triangle numbers inline.
struct ddh_table_entry_a {
    int tri_no[kPageSlots];
};

// Lookup: the leaf slot of element i, or null when a page on the way is missing.
inline void** pa_slot(const vas* root, int i) {
    if (!root || i < 0 || i >= kPagedCapacity) return nullptr;
    vas* mid = static_cast<vas*>(root->va[i >> 10]);
    if (!mid) return nullptr;
    vas* leaf = static_cast<vas*>(mid->va[(i >> 5) & 31]);
    if (!leaf) return nullptr;
    return &leaf->va[i & 31];
}
template <class T>
inline T* pa_get(const vas* root, int i) {
    void** s = pa_slot(root, i);
    return s ? static_cast<T*>(*s) : nullptr;
}
// The leaf slot of an element known to be stored (i below the count of an
// array filled up to it): no page is looked for that may be missing.
inline void** pa_at(const vas* root, int i) {
    vas* mid = static_cast<vas*>(root->va[i >> 10]);
    return &static_cast<vas*>(mid->va[(i >> 5) & 31])->va[i & 31];
}
// Store: creates the missing middle and leaf pages and yields the leaf slot.
void** pa_store_slot(vas* root, int i);
// Store with allocation: the element at i, value-initialised when new.
template <class T>
inline T* pa_store(vas* root, int i) {
    void** s = pa_store_slot(root, i);
    if (!s) return nullptr;
    if (!*s) *s = new T{};
    return static_cast<T*>(*s);
}
// View-order tables: triangle number at position i.
inline int pa_ddh_get(const vas* root, int i) {
    const vas* mid = static_cast<const vas*>(root->va[i >> 10]);
    return static_cast<const ddh_table_entry_a*>(mid->va[(i >> 5) & 31])->tri_no[i & 31];
}
void pa_ddh_store(vas* root, int i, int tri_no);

// Element types.
struct points_s { float x, y, z, nx, ny, nz; };      // position, vertex normal
struct pointf_s { float x, y, z; };                  // position
struct triangles_s { int pt1, pt2, pt3; };           // corners (point numbers)
struct trianglef_s { int pt1, pt2, pt3; float nx, ny, nz; };  // + face normal
struct geom_instance_s { int geom_no; };
struct inst_instance_s { int inst_no; };

// Shading and sampling tables of a material.
struct litea { uint8_t lti[256][256]; };     // [shade][channel]
struct hilitea { int32_t hli[32][256]; };    // [highlight level][channel]
struct textia { int32_t api[16384]; };       // u -> byte offset within a row
struct texta { uint8_t* ap[16384]; };        // v -> first byte of a map row

// The renderer's flat copies of each triangle of a geometry the reader
// made: its unit plane (NaN for a degenerate triangle), which the back-face
// test reads for every triangle of an order, and apart from it its corners'
// point numbers (below kPagedCapacity), which only the triangles facing the
// eye need: a frame's back-face pass then reads half the bytes.
struct kept_plane_s {
    float wnx, wny, wnz, xpx;
};
struct kept_tri_s {
    uint16_t pt[3];
    uint16_t pad;
};
static_assert(kPagedCapacity <= 65536, "a kept corner holds a point number in 16 bits");

struct mem_geometry_s {
    char name[32];
    int geom_no;
    int no_points, no_triangles;
    float xmin, ymin, zmin, xmax, ymax, zmax;   // bounding box as stored
    int texture;                                // texture number (texs)
    int rend_mode;                              // 0: the instance's class
    vas* points;                                // points_s (type 0) / pointf_s (type 1)
    vas* triangles;                             // triangles_s (type 0) / trianglef_s (type 1)
    vas* ddh[32];                               // view-order tables (ints inline)
    int no_ddh[32];
    unsigned load_stamp;                        // set by the reader; 0: made some other way
    // The renderer's flat copies, made on the first draw (render/frame).
    kept_plane_s* kept_planes;                  // per triangle: plane
    kept_tri_s* kept_tris;                      // per triangle: corners
    float* kept_normals;                        // type 1: face normal per triangle (3 floats)
    float* kept_points;                         // per point: position, type 0 also the normal
};

struct mem_geom_instance_s {
    char name[32];
    int inst_no;
    float xscale, yscale, zscale, izro, xrot, zrot, x, y, z, binsx, binsy, binsz;
    int texture;                                // not read
    int no_geom, no_instance;
    int rend_mode;
    vas* geoms;                                 // geom_instance_s
    vas* instances;                             // inst_instance_s
};

struct mem_map_s {
    char ext_name[65];
    BITMAPINFOHEADER* pdibmap;                  // null when loading failed
    int map_no;
};

// The frame renderer's bytes for a plain colour under smooth shades: for
// shade n and dither cell (y & 7, x & 7) the frame-buffer byte, as the
// smooth rasterizer works it out from lt and the colour; made on first use
// from the tables of stamp (render/frame).
struct smooth_table {
    const litea* lt;
    uint8_t r, g, b;
    unsigned stamp;
    uint8_t px[256][64];                        // [n][(y & 7) * 8 + (x & 7)]
};

// The frame renderer's colours for a transparent plain material: its blend
// tables (tr, tg, tb), highlight table (ht) and the palette the colours
// behind are read back from, folded together; made on first use from the
// tables of stamp and the palette held in pal (render/frame). A colour in
// dither form holds each channel's remainder c % 51 in bytes 0 (red), 1
// (green) and 2 (blue) and the cube index of the levels c / 51 in byte 3,
// so that the forms of three channels add up to the colour's (render/raster).
struct transparent_table {
    const litea *tr, *tg, *tb;
    const hilitea* ht;
    unsigned stamp;
    bool usable;                                // ht held channel values only (0..255)
    uint8_t pal[256][4];                        // the palette, as peEntry held it
    // By the byte behind first: along a span the shade moves in small steps
    // over a few bytes behind, whose colours then share cache lines.
    uint32_t blend[256][256];                   // [byte behind][n]: red | green << 8 | blue << 16
    uint32_t plain[256][256];                   // [byte behind][n]: blend under highlight 0, dither form
    uint32_t hilite[32][4][256];                // [h][channel][value]: ht's row h, dither form (channel 3 unused: rows 4 KiB apart)
};

struct mem_texture_s {
    char name[32];
    int texture_no;
    struct { uint8_t red, green, blue; } color;
    int ambient, diffuse;                       // right-shift counts
    float brilliance, highlight, highlights, trans, trans_th, reflection, opacity;
    int map_type;                               // 0 none, 1 planar, 2 spherical, >=3 cylindrical
    int map_no;
    BITMAPINFOHEADER* pdibmap;                  // sampled bitmap or null
    int pdibdel;                                // 1: pdibmap owned by this texture
    litea* litear;
    litea* transrr;
    litea* transrg;
    litea* transrb;
    hilitea* hilitear;
    textia* textax;
    texta* textay;
    int x_freq, y_freq;                         // never 0
    float x, y, z, xscale, yscale, zscale, izro, xrot, zrot;  // scales never 0
    unsigned tables_stamp;                      // new whenever calctext rebuilds the tables
    smooth_table* smootha;                      // null until the renderer needs it
    transparent_table* transpa;                 // null until the renderer needs it
};

struct mem_comment_s {
    int obj_no;
    char comment_line[254];
};

// Record type codes.
enum : int {
    kObjGeometryV = 0,    // points with vertex normals
    kObjGeometryF = 1,    // triangles with face normals
    kObjInstance = 10,    // drawn
    kObjChildInstance = 20,
    kObjMap = 30,
    kObjTexture = 40,
    kObjCamera = 50,
    kObjLight = 60,
    kObjScene = 80,
    kObjComment = 100,
};

struct mem_object_header_s {
    int type;
    union {
        mem_geometry_s geometry;
        mem_geom_instance_s geom_instance;
        mem_map_s map;
        mem_texture_s texture;
        mem_comment_s comment;
    } t;
};

struct mem_render_entry_s;

// Global tables (roots) and counts.
extern vas objs, geos, texs, maps, inss, renl;
extern int file_no_obj;                         // objects in objs; 0 = nothing loaded

// Cursors.
extern mem_object_header_s* ohap;               // object being processed
extern mem_object_header_s* ohap1;              // instance being walked
extern mem_object_header_s* ohap2;              // material of the entry being built
extern mem_render_entry_s* reap;                // current render entry

// Releases the loaded scene; harmless with nothing loaded or twice.
void deletefilestruct();

}  // namespace kmx
