// frame.h -- draws one frame: render list, background, then the draw chain,
// single entries triangle by triangle in their view order (frame.cpp) and
// overlapping groups interleaved in painter's order (merge.cpp).
//
// Per triangle, in this order: fetch; world-space back-face test (drawn only
// when wn . eye > xpx, strictly); then for each corner what its point alone
// decides, worked out once per point and frame: for vertex normals its shade
// and highlight, its view position (and, in the merge, its screen position),
// for type 150 its facing shade, its texture coordinates where the map
// follows the point; rejection when all three view z are negative; for face
// normals the face's shade, highlight and (type 50) facing shade; the
// face-normal reflection coordinates and the seam of the wrapping maps; then
// one clipper with the rasterizer the entry type and the shades choose (a
// single entry's triangle whose corners are all strictly inside the view
// pyramid gets the clipper's one rasterizer call from the corners' cached
// pixels, without the plane steps).
// Every step reads only the fetched triangle, the frame's matrices and the
// material, so shading first would give the same triangle: shading last
// spares the back faces and the triangles behind the eye. Shades passed on
// lie in 0..255 and highlight levels in 0..31. Nothing is allocated once the
// corner caches have grown to the scene.
#pragma once

#include "render/raster/raster.h"
#include "scene/entry.h"

namespace kmx {

extern float hlth;                      // highlight threshold of the entry being drawn (material highlight)

void render(void* hdc);                 // hdc is not used for drawing

// The two halves of render, for the tests and the benchmarks: one entry
// drawn alone (reap = e), and a group of several entries merged triangle by
// triangle (reap = first for the whole group). Both need calct, calcvt,
// calcl of the frame (rendlist does them) and the frame buffer.
void drawentry(mem_render_entry_s* e);
void drawgroup(mem_render_entry_s* first);
// drawgroup with every selection pass over the whole chain, for the tests:
// the same drawing by the shortest way the merge can be worded.
void drawgroupplain(mem_render_entry_s* first);

// Forgets the per-point corner caches (and gives their memory back): the
// next frame starts as the program's first does.
void resetframe();

// Sets the rasterizer globals of an entry's material (hlth, ptl, pth and
// those of its type) and, for the wrapping maps, objcx..objcz.
void setentryglobals(const mem_render_entry_s* e);

// What one triangle hands to its clipper; for the tests and for counting.
enum : int { kClipT0 = 0, kClipT1 = 1, kClipT2 = 2 };
struct frame_call_s {
    const mem_render_entry_s* entry;    // the entry the triangle belongs to
    int tri;                            // triangle number
    int clipper;                        // kClipT0..kClipT2
    rasterizer_fn raster;
    int sn[3], hl[3];                   // as passed (clipt0: only [0] counts)
};
// When set, called right before every clipper call of render.
extern void (*frame_trace)(const frame_call_s& call);

// Screen-space tests of the group merge (merge.cpp).
int pointinseg(int x1, int y1, int x2, int y2, int x3, int y3, int sx1, int sy1);
int pointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3, int ssx1, int ssy1);
int anypointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3,
                  int ssx1, int ssy1, int ssx2, int ssy2, int ssx3, int ssy3);
int interseg(float sx1, float sy1, float vz1, float sx2, float sy2, float vz2,
             float ssx1, float ssy1, float svz1, float ssx2, float ssy2, float svz2);
int intertri(int sx1, int sy1, float vz1, int sx2, int sy2, float vz2, int sx3, int sy3, float vz3,
             int ssx1, int ssy1, float svz1, int ssx2, int ssy2, float svz2,
             int ssx3, int ssy3, float svz3);

// The merge's precedence test: must e's pending triangle be drawn before
// b's? Both entries hold a pending triangle (vzmin, vzmax, plane, screen
// and world corners) and their screen boxes.
bool drawnbefore(const mem_render_entry_s* e, const mem_render_entry_s* b);

}  // namespace kmx
