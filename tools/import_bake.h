// import_bake.h -- a model's texture turned into a map the renderer's
// projections index (planar for flat parts, spherical for bodies).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "scene/writer.h"
#include "tools/build_mesh.h"

namespace kmx::build {

struct BakedMap {
    int map_type = 0;              // 1 planar, 2 spherical
    int w = 0, h = 0;
    std::vector<uint8_t> bmp;      // the map as a 24-bit BMP file
    Vec3 centre;                   // spherical: where the projection turns
    // Planar: the frame's angles and its across (ey) and up (ez) axes in
    // the world; the map spans a0 .. a0 + sx along ey and b0 .. b0 + sy up ez.
    double xrot = 0, izro = 0;
    Vec3 ey, ez;
    double a0 = 0, b0 = 0, sx = 1, sy = 1;
};

// The texture img, mapped onto m by uv (one per vertex), as a map whose
// sides are powers of two no longer than maxside.
BakedMap bakemap(const Mesh& m, const std::vector<std::array<double, 2>>& uv, const Image& img, int maxside = 512);

// The placement fields of a texture record that shows b on a geometry
// whose bounding box is lo .. hi (the renderer's projections start from
// the box's centre).
void placemap(const BakedMap& b, Vec3 lo, Vec3 hi, TextureRecord* r);

}  // namespace kmx::build
