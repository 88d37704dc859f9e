// build_support.h -- a tiny orthographic painter and depth buffer for the
// kmx build tests: both render the same triangles seen from far along a
// direction, so an order can be checked against true visibility.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/build_mesh.h"

namespace kmx::build::testing {

// Projects onto the plane across view direction d (eye far along +d).
struct OrthoView {
    Vec3 d, right, up;
    explicit OrthoView(Vec3 dir) : d(normalized(dir)) {
        Vec3 a = std::abs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        right = normalized(cross(a, d));
        up = cross(d, right);
    }
};

// Samples every pixel centre of a res x res grid over [-half, half]^2.
// depth: larger = nearer the eye. Returns the per-pixel depth of the surface
// seen, or -inf where nothing covers.
template <class Order>
std::vector<double> paint(const Mesh& m, const std::vector<Vec3>& facen, const Order& order,
                          const OrthoView& v, int res, double half, bool zbuffer) {
    std::vector<double> out(static_cast<size_t>(res) * res, -INFINITY);
    for (int t : order) {
        const Tri& tr = m.tris[t];
        // The renderer's back-face test, for an eye at infinity along d.
        if (dot(facen[t], v.d) <= 0) continue;
        Vec3 p[3] = {m.pos[tr.a], m.pos[tr.b], m.pos[tr.c]};
        double x[3], y[3], z[3];
        for (int k = 0; k < 3; ++k) x[k] = dot(p[k], v.right), y[k] = dot(p[k], v.up), z[k] = dot(p[k], v.d);
        double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (std::abs(area) < 1e-15) continue;
        auto px = [&](double c) { return (c + half) / (2 * half) * res - 0.5; };
        int x0 = std::max(0, (int)std::floor(px(std::min({x[0], x[1], x[2]}))));
        int x1 = std::min(res - 1, (int)std::ceil(px(std::max({x[0], x[1], x[2]}))));
        int y0 = std::max(0, (int)std::floor(px(std::min({y[0], y[1], y[2]}))));
        int y1 = std::min(res - 1, (int)std::ceil(px(std::max({y[0], y[1], y[2]}))));
        for (int j = y0; j <= y1; ++j)
            for (int i = x0; i <= x1; ++i) {
                double sx = (i + 0.5) / res * 2 * half - half, sy = (j + 0.5) / res * 2 * half - half;
                double w0 = ((x[1] - sx) * (y[2] - sy) - (x[2] - sx) * (y[1] - sy)) / area;
                double w1 = ((x[2] - sx) * (y[0] - sy) - (x[0] - sx) * (y[2] - sy)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double depth = w0 * z[0] + w1 * z[1] + w2 * z[2];
                double& o = out[static_cast<size_t>(j) * res + i];
                if (!zbuffer || depth > o) o = depth;
            }
    }
    return out;
}

// Share of covered pixels where the painted surface is the nearest one.
inline double agreement(const std::vector<double>& painted, const std::vector<double>& depth, double tol) {
    long covered = 0, good = 0;
    for (size_t i = 0; i < depth.size(); ++i) {
        if (depth[i] == -INFINITY) continue;
        ++covered;
        if (std::abs(painted[i] - depth[i]) <= tol) ++good;
    }
    return covered ? double(good) / covered : 1.0;
}

}  // namespace kmx::build::testing
