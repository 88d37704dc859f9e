// build_order.h -- the 32 view-dependent triangle orders of a mesh.
//
// A mesh is cut into a BSP tree once, and the tree is walked back to front
// for each of the 32 viewing directions of the renderer. Painting in that
// order is correct for an eye far away along the direction; the renderer's
// own back-face test removes what faces away. A table leaves out only the
// triangles that face away from the whole neighbourhood of its direction.
// A triangle that straddles a splitting plane goes whole to one side unless
// that makes some table wrong along its own direction (a triangle of the
// other side could then hide it, or be hidden by it, where the walk paints
// them the wrong way round) by more than a sliver of its own size; only
// those are cut, so a model comes out with few more triangles than it has.
// Where the camera is known, a straddler whose fault adds up to a few
// pixels of the largest screen along every direction goes whole as well,
// and when many faces are hidden from every eye, those are painted first
// in every table and kept out of the tree.
//
// Meshes above the scene file's limits come back as several parts, each cut
// from its own region of space and each within the limits.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tools/build_mesh.h"

namespace kmx::build {

// The limits of one geometry record in the file format: a count is at most
// 32767, and a geometry's points are one block of at most 640000 bytes, so
// points with vertex normals (24 bytes each) stop at 26666. Our own reader
// takes larger blocks; files are written within the format all the same.
constexpr int kMaxTriangles = 32767;
constexpr int kMaxPointsSmooth = 26666;
constexpr int kMaxPointsFaceted = 32767;

struct OrderedPart {
    Mesh mesh;                              // after splitting; smooth meshes keep normals
    std::vector<Vec3> facenormals;          // one per triangle, from the unsplit face
    // Per triangle: the input triangle it is, or is a piece of. Callers
    // carry what the mesh does not (a material per face) through the cuts.
    std::vector<int> source;
    std::array<std::vector<int>, 32> ddh;   // triangle numbers, back to front
    // The halvings of the mesh's space that made this part (one part: none):
    // the axis of each cut and whether the part is on its upper side.
    std::vector<std::pair<int, bool>> region;
};

struct OrderOptions {
    int maxtriangles = kMaxTriangles;
    int maxpoints = -1;                     // -1: the limit for the mesh's kind
    std::string label;                      // names the mesh in progress lines
    bool progress = false;                  // progress lines on stderr
    // Called now and then with the share of the work done, 0..1.
    std::function<void(double)> onprogress;
    // Where the camera looks and from how far, when known: each direction's
    // order is then decided for eyes at that distance and beyond (the saver
    // zooms out, never in), not only for an eye at infinity.
    bool haveeye = false;
    Vec3 target;
    double distance = 0;
    double focal = 1.93;                    // the camera record's focal length
    // The orders will be remade for the eyes of each direction's class from
    // depth-buffered drawings (build_sight.h): more pieces give those room.
    bool sightorders = false;
    // The tables are painted as they stand, with no merge against other
    // geometries: faces no eye sees may then go first in every table
    // (with the eye known and many such faces).
    bool hiddenfirst = false;
    // Per triangle of the mesh, whether some eye sees it (empty: unknown).
    std::vector<char> seen;
};

std::vector<OrderedPart> buildorders(const Mesh& m, const OrderOptions& opt = {});

// Triangles facing away from every eye of a direction's class are left out
// of its table. The eyes are those at the given distance or farther from a
// target inside the mesh's bounding sphere of the given radius (distance 0:
// unknown, a wide margin is kept).
bool facesaway(Vec3 facenormal, int direction, double radius, double distance);

// The 32 unit directions as doubles, and the angular radius (radians) of the
// region of the sphere that falls into each direction's class.
const std::array<Vec3, 32>& viewdirections();
const std::array<double, 32>& directionradius();

}  // namespace kmx::build
