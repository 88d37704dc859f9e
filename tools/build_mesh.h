// build_mesh.h -- the meshes kmx build works on: triangle soups with
// positions, optional vertex normals and a material name per face group,
// the generators of the scene source, and the groups of imported models.
//
// Everything here is authoring-time code in double precision; the scene
// file gets single-precision floats only when the records are written.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kmx::build {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// Unit vector; a zero vector stays zero.
inline Vec3 normalized(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : Vec3{};
}

// Every failure of kmx build: one line, "file:line: reason" or "file: reason".
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& file, int line, const std::string& reason);

struct Tri {
    int a, b, c;   // vertex numbers, counter-clockwise seen from the front
};

// A triangle mesh. normals is either empty (faceted: face normals come from
// the winding) or holds one unit normal per position (smooth).
struct Mesh {
    std::vector<Vec3> pos;
    std::vector<Vec3> normals;
    std::vector<Tri> tris;

    bool smooth() const { return !normals.empty() && normals.size() == pos.size(); }
    // Appends other, renumbering its vertices.
    void append(const Mesh& other);
    // Fills normals with area-weighted averages of the face normals.
    void computenormals();
    // Drops triangles of zero area (their winding says nothing).
    void dropdegenerate();
    void boundingbox(Vec3* lo, Vec3* hi) const;
};

// Unit face normal of triangle t (zero for a degenerate one).
Vec3 facenormal(const Mesh& m, const Tri& t);

// Placement baked into the points: scale, then rotations about x, y, z
// (degrees), then translation. Normals follow the rotation and the inverse
// scale; a mirroring scale flips the winding so fronts stay fronts.
struct Placement {
    Vec3 scale{1, 1, 1};
    Vec3 rotate{0, 0, 0};
    Vec3 at{0, 0, 0};
};
void place(Mesh& m, const Placement& p);

// Generators. All are closed surfaces with outward fronts, centred on the
// origin, z up; smooth ones carry vertex normals.
Mesh gensphere(double radius, int slices, int stacks);
Mesh gentorus(double major, double minor, int segments, int sides);
Mesh genbox(double sx, double sy, double sz);
// A heart of the given height, the cleft on top, the point at the bottom.
Mesh genheart(double size, int slices, int stacks);
// Text in a built-in 5x7 pixel font, in the x-z plane facing -y, extruded
// along +y by depth; size is the height of a capital letter. Characters the
// font lacks are an error naming them.
Mesh gentext(const std::string& text, double size, double depth);
bool fonthas(char c);

// An RGB image, top row first, 3 bytes a pixel.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// One group of faces sharing a material in a model file.
struct ObjGroup {
    std::string material;   // the usemtl name, empty for none
    Mesh mesh;
    // Texture coordinates per vertex (u right, v up from the image's
    // bottom row), or empty.
    std::vector<std::array<double, 2>> uv;
};
struct ObjMaterial {
    std::string name;
    double kd[3] = {0.8, 0.8, 0.8};
    double ks[3] = {0, 0, 0};
    double ns = 0;
    double d = 1;           // dissolve: 1 opaque
    std::string map_kd;     // diffuse map file name as written
    std::shared_ptr<const Image> image;   // the diffuse map, decoded (imported models)
};
struct ObjModel {
    std::vector<ObjGroup> groups;
    std::vector<ObjMaterial> materials;
};
// Whole file into a string; BuildError "path: cannot read" when it fails.
std::string readtextfile(const std::string& path);

}  // namespace kmx::build
