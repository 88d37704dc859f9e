// The generators of kmx build: closed surfaces, fronts outward, the sizes
// asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tools/build_mesh.h"

namespace kmx::build {
namespace {

// Every edge, keyed by its end positions, must be used once in each
// direction: then the surface is closed and its windings agree.
std::string edgefault(const Mesh& m) {
    auto key = [&](int v) {
        const Vec3& p = m.pos[v];
        return std::make_tuple(std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6));
    };
    std::map<std::pair<decltype(key(0)), decltype(key(0))>, int> count;
    for (const Tri& t : m.tris) {
        int v[3] = {t.a, t.b, t.c};
        for (int k = 0; k < 3; ++k) ++count[{key(v[k]), key(v[(k + 1) % 3])}];
    }
    for (const auto& [e, n] : count) {
        auto it = count.find({e.second, e.first});
        if (n != 1 || it == count.end() || it->second != 1) return "an edge is open or used twice";
    }
    return "";
}

// Signed volume by the divergence theorem: positive when fronts face out.
double volume(const Mesh& m) {
    double v = 0;
    for (const Tri& t : m.tris) v += dot(m.pos[t.a], cross(m.pos[t.b], m.pos[t.c])) / 6;
    return v;
}

TEST(BuildMesh, GeneratorsMakeClosedOutwardSurfacesOfTheRightSize) {
    struct Case {
        const char* name;
        Mesh mesh;
        double volume, tolerance;
        Vec3 extent;
    };
    const Case cases[] = {
        {"sphere", gensphere(2.0, 48, 24), 4.0 / 3 * M_PI * 8, 0.02, {4, 4, 4}},
        {"torus", gentorus(2.0, 0.5, 64, 32), 2 * M_PI * M_PI * 2.0 * 0.25, 0.01, {5, 5, 1}},
        {"box", genbox(1, 2, 3), 6, 1e-12, {1, 2, 3}},
        {"text", gentext("HI", 7.0, 0.5), (17 + 11) * 0.5, 1e-9, {10, 0.5, 7}},   // pixels of H and I
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edgefault(c.mesh), "");
        EXPECT_NEAR(volume(c.mesh), c.volume, c.volume * c.tolerance);
        Vec3 lo, hi;
        c.mesh.boundingbox(&lo, &hi);
        Vec3 e = hi - lo;
        EXPECT_NEAR(e.x, c.extent.x, c.extent.x * 0.01);
        EXPECT_NEAR(e.y, c.extent.y, c.extent.y * 0.01);
        EXPECT_NEAR(e.z, c.extent.z, c.extent.z * 0.01);
        if (c.mesh.smooth()) {
            for (size_t i = 0; i < c.mesh.pos.size(); ++i) ASSERT_NEAR(length(c.mesh.normals[i]), 1.0, 1e-9);
        }
    }
}

TEST(BuildMesh, HeartHasItsHeightACleftAndOutwardNormals) {
    Mesh h = genheart(3.0, 48, 32);
    EXPECT_EQ(edgefault(h), "");
    EXPECT_GT(volume(h), 0);
    Vec3 lo, hi;
    h.boundingbox(&lo, &hi);
    EXPECT_NEAR(hi.z - lo.z, 3.0, 1e-9);
    // The cleft: the top of the surface on the axis lies below the lobes.
    double axis = -1e9;
    for (const Vec3& p : h.pos)
        if (std::abs(p.x) < 1e-9 && std::abs(p.y) < 1e-9) axis = std::max(axis, p.z);
    EXPECT_LT(axis, hi.z - 0.1);
    ASSERT_TRUE(h.smooth());
    Vec3 c = (lo + hi) * 0.5;
    int inward = 0;
    for (size_t i = 0; i < h.pos.size(); ++i) inward += dot(h.normals[i], h.pos[i] - c) < 0;
    EXPECT_LT(inward, static_cast<int>(h.pos.size()) / 50);   // only near the cleft
}

TEST(BuildMesh, PlacementScalesTurnsMovesAndKeepsFrontsOutward) {
    Mesh m = gensphere(1.0, 16, 8);
    place(m, {{2, 1, -1}, {0, 0, 90}, {10, 0, 0}});   // mirrored by the negative scale
    Vec3 lo, hi;
    m.boundingbox(&lo, &hi);
    EXPECT_NEAR(hi.x - lo.x, 2.0, 1e-9);   // y size 1 turned onto x
    EXPECT_NEAR(hi.y - lo.y, 4.0, 1e-9);   // x size 2 turned onto y
    EXPECT_NEAR((lo.x + hi.x) / 2, 10.0, 1e-9);
    EXPECT_GT(volume(m), 0);
    for (size_t i = 0; i < m.pos.size(); ++i) ASSERT_GT(dot(m.normals[i], m.pos[i] - Vec3{10, 0, 0}), 0);
}

}  // namespace
}  // namespace kmx::build
