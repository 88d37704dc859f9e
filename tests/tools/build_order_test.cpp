// The 32 view orders of kmx build: painting in a table's order must give
// what a depth buffer gives, seen from far along the table's direction.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <set>

#include "build_support.h"
#include "tools/build_order.h"

namespace kmx::build {
namespace {

using testing::agreement;
using testing::OrthoView;
using testing::paint;

// Two links of a chain: each torus passes through the other's hole.
Mesh chainlinks() {
    Mesh a = gentorus(1.0, 0.3, 32, 12);
    Mesh b = gentorus(1.0, 0.3, 32, 12);
    place(b, {{1, 1, 1}, {90, 0, 0}, {1.0, 0, 0}});
    a.append(b);
    return a;
}

Mesh faceted(Mesh m) {
    m.normals.clear();
    return m;
}

struct Case {
    const char* name;
    Mesh mesh;
};

std::vector<Case> cases() {
    return {
        {"torus", gentorus(1.0, 0.35, 40, 16)},
        {"chain links", chainlinks()},
        {"heart", genheart(2.0, 40, 28)},
        {"text", faceted(gentext("3D", 1.0, 0.3))},
    };
}

double centroidsortagreement(const Mesh& m, const OrthoView& v) {
    std::vector<Vec3> fn;
    for (const Tri& t : m.tris) fn.push_back(facenormal(m, t));
    std::vector<int> order(m.tris.size());
    std::iota(order.begin(), order.end(), 0);
    auto depth = [&](int i) {
        const Tri& t = m.tris[i];
        return dot(m.pos[t.a] + m.pos[t.b] + m.pos[t.c], v.d);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return depth(a) < depth(b); });
    auto painted = paint(m, fn, order, v, 160, 2.2, false);
    auto truth = paint(m, fn, order, v, 160, 2.2, true);
    return agreement(painted, truth, 1e-6);
}

TEST(BuildOrder, EveryTableMatchesADepthBufferAlongItsDirection) {
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<OrderedPart> parts = buildorders(c.mesh);
        ASSERT_EQ(parts.size(), 1u);
        const OrderedPart& p = parts[0];
        std::vector<int> all(p.mesh.tris.size());
        std::iota(all.begin(), all.end(), 0);
        for (int k = 0; k < 32; ++k) {
            SCOPED_TRACE(k);
            OrthoView v(viewdirections()[k]);
            auto painted = paint(p.mesh, p.facenormals, p.ddh[k], v, 160, 2.2, false);
            auto truth = paint(p.mesh, p.facenormals, all, v, 160, 2.2, true);
            EXPECT_EQ(agreement(painted, truth, 1e-6), 1.0);
        }
    }
}

TEST(BuildOrder, ACentroidSortFailsWhereTheTablesDoNot) {
    // The check above has teeth: a ground plane seen obliquely and a small
    // card standing over its far end. The card's centre is farther than the
    // ground's, so a sort by centres paints the ground over it.
    for (int k : {0, 13, 29}) {
        SCOPED_TRACE(k);
        OrthoView v(viewdirections()[k]);
        auto at = [&](double r, double u, double depth) { return v.right * r + v.up * u + v.d * depth; };
        Mesh m;
        m.pos = {at(-1, -1, 1.5), at(1, -1, 1.5), at(1, 1, -1.5), at(-1, 1, -1.5),
                 at(-0.2, 0.6, -0.6), at(0.2, 0.6, -0.6), at(0, 0.9, -0.6)};
        m.tris = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}};
        for (const Tri& t : m.tris) ASSERT_GT(dot(facenormal(m, t), v.d), 0);
        EXPECT_LT(centroidsortagreement(m, v), 0.99);
        OrderedPart p = buildorders(m)[0];
        EXPECT_EQ(agreement(paint(p.mesh, p.facenormals, p.ddh[k], v, 160, 2.2, false),
                            paint(p.mesh, p.facenormals, std::vector<int>{0, 1, 2}, v, 160, 2.2, true), 1e-6),
                  1.0);
    }
}

TEST(BuildOrder, TablesHoldEveryFaceTurnedTowardsTheirDirection) {
    Mesh m = chainlinks();
    OrderedPart p = buildorders(m)[0];
    for (int k = 0; k < 32; ++k) {
        std::set<int> in(p.ddh[k].begin(), p.ddh[k].end());
        EXPECT_EQ(in.size(), p.ddh[k].size()) << "table " << k << " lists a triangle twice";
        for (size_t t = 0; t < p.mesh.tris.size(); ++t) {
            // Anything that can face an eye in the direction's region is kept.
            if (dot(p.facenormals[t], viewdirections()[k]) > -0.2) {
                EXPECT_TRUE(in.count(static_cast<int>(t))) << "table " << k << " lacks triangle " << t;
            }
        }
        // A closed body seen from one side: the far side is left out.
        EXPECT_LT(p.ddh[k].size(), p.mesh.tris.size());
    }
}

TEST(BuildOrder, NeighbouringViewsStayCloseToTheDepthBuffer) {
    // Eyes spread over the sphere, each painted with the table the renderer
    // would pick for it: the residue is what 32 fixed orders cannot get.
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        OrderedPart p = buildorders(c.mesh)[0];
        std::vector<int> all(p.mesh.tris.size());
        std::iota(all.begin(), all.end(), 0);
        double sum = 0;
        const int n = 64;
        for (int i = 0; i < n; ++i) {
            double z = 1 - 2 * (i + 0.5) / n, r = std::sqrt(1 - z * z), a = i * 2.399963;
            Vec3 d{r * std::cos(a), r * std::sin(a), z};
            int best = 0;
            for (int k = 1; k < 32; ++k)
                if (dot(d, viewdirections()[k]) > dot(d, viewdirections()[best])) best = k;
            OrthoView v(d);
            sum += agreement(paint(p.mesh, p.facenormals, p.ddh[best], v, 120, 2.2, false),
                             paint(p.mesh, p.facenormals, all, v, 120, 2.2, true), 1e-6);
        }
        std::printf("[ %s: %.4f of covered pixels agree ]\n", c.name, sum / n);
        EXPECT_GT(sum / n, 0.99);
    }
}

TEST(BuildOrder, LargeMeshesAreCutIntoPartsWithinTheLimits) {
    Mesh m = gensphere(1.0, 64, 32);
    OrderOptions opt;
    opt.maxtriangles = 700;
    opt.maxpoints = 500;
    std::vector<OrderedPart> parts = buildorders(m, opt);
    EXPECT_GE(parts.size(), 6u);
    double area = 0;
    for (const OrderedPart& p : parts) {
        EXPECT_LE(p.mesh.tris.size(), 700u);
        EXPECT_LE(p.mesh.pos.size(), 500u);
        ASSERT_TRUE(p.mesh.smooth());
        for (const auto& table : p.ddh)
            for (int t : table) ASSERT_LT(t, static_cast<int>(p.mesh.tris.size()));
        for (const Tri& t : p.mesh.tris) area += length(cross(p.mesh.pos[t.b] - p.mesh.pos[t.a], p.mesh.pos[t.c] - p.mesh.pos[t.a])) / 2;
    }
    double whole = 0;
    for (const Tri& t : m.tris) whole += length(cross(m.pos[t.b] - m.pos[t.a], m.pos[t.c] - m.pos[t.a])) / 2;
    EXPECT_NEAR(area, whole, whole * 1e-9);   // nothing lost, nothing doubled
}

TEST(BuildOrder, FinelyDividedSurfacesAreCutLittleAndStayInOrder) {
    // Before planes were chosen for few cuts and slivers were left whole,
    // this torus came out of the cutter at 11,841 triangles; cutting only
    // where a face beyond the plane is nearer than a straddler's far part
    // along some direction brought it to 4,209.
    Mesh m = faceted(gentorus(1.0, 0.4, 64, 32));
    std::vector<OrderedPart> parts = buildorders(m);
    ASSERT_EQ(parts.size(), 1u);
    const OrderedPart& p = parts[0];
    EXPECT_LT(p.mesh.tris.size(), m.tris.size() * 11 / 10);
    std::vector<int> all(p.mesh.tris.size());
    std::iota(all.begin(), all.end(), 0);
    double worst = 1;
    for (int k = 0; k < 32; ++k) {
        OrthoView v(viewdirections()[k]);
        auto painted = paint(p.mesh, p.facenormals, p.ddh[k], v, 160, 2.2, false);
        auto truth = paint(p.mesh, p.facenormals, all, v, 160, 2.2, true);
        worst = std::min(worst, agreement(painted, truth, 1e-6));
    }
    std::printf("[ fine torus: %zu triangles from %zu, worst direction %.4f agree ]\n", p.mesh.tris.size(),
                m.tris.size(), worst);
    EXPECT_GT(worst, 0.999);
}

TEST(BuildOrder, SplitPiecesKeepTheirFaceAndWindingAndNameTheirSource) {
    Mesh m = faceted(chainlinks());
    OrderedPart p = buildorders(m)[0];
    EXPECT_GT(p.mesh.tris.size(), m.tris.size());   // the links had to be cut
    ASSERT_EQ(p.source.size(), p.mesh.tris.size());
    for (size_t t = 0; t < p.mesh.tris.size(); ++t) {
        Vec3 n = facenormal(p.mesh, p.mesh.tris[t]);
        ASSERT_GT(dot(n, p.facenormals[t]), 0.999) << "triangle " << t;
        // A piece lies in the plane of the face it was cut from.
        ASSERT_GE(p.source[t], 0);
        ASSERT_LT(p.source[t], static_cast<int>(m.tris.size()));
        const Tri& s = m.tris[p.source[t]];
        ASSERT_GT(dot(facenormal(m, s), p.facenormals[t]), 0.999) << "triangle " << t;
        for (int v : {p.mesh.tris[t].a, p.mesh.tris[t].b, p.mesh.tris[t].c})
            ASSERT_NEAR(dot(facenormal(m, s), p.mesh.pos[v] - m.pos[s.a]), 0, 1e-9) << "triangle " << t;
    }
}

TEST(BuildOrder, PartsOfALargeMeshNameTheirSourcesOnce) {
    Mesh m = gensphere(1.0, 64, 32);
    OrderOptions opt;
    opt.maxtriangles = 700;
    opt.maxpoints = 500;
    std::vector<int> seen(m.tris.size(), 0);
    for (const OrderedPart& p : buildorders(m, opt)) {
        ASSERT_EQ(p.source.size(), p.mesh.tris.size());
        for (int s : p.source) ++seen[s];
    }
    // The sphere's faces are convex stretches: none is cut, each comes out once.
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "triangle " << i;
}


TEST(BuildOrder, ACrossingOfAFewPixelsIsLeftUncutFromAfar) {
    // A card tilted over a ground triangle, its lowest corner poking 0.05
    // through the ground: 5 % of its height, past the sliver allowance.
    // Whole, the corner is painted over the ground from above, a fault of
    // some 0.0018 in area; the largest screen shows that as 24 pixels from
    // about 25 units. So from nearer the card is cut, from farther it is
    // not; with no camera known, it is.
    Mesh m;
    m.pos = {{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, {-0.5, 0.5, 0.95}, {0.5, 0.5, 0.95}, {0, -0.5, -0.05}};
    m.tris = {{0, 1, 2}, {3, 5, 4}};
    ASSERT_GT(facenormal(m, m.tris[1]).z, 0.7);
    struct Case {
        const char* name;
        bool haveeye;
        double distance;
        bool cut;
    } cases[] = {
        {"no camera", false, 0, true},
        {"camera 10 away", true, 10, true},
        {"camera 100 away", true, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderOptions opt;
        opt.haveeye = c.haveeye;
        opt.target = {0, 0, 0};
        opt.distance = c.distance;
        std::vector<OrderedPart> parts = buildorders(m, opt);
        ASSERT_EQ(parts.size(), 1u);
        const OrderedPart& p = parts[0];
        if (c.cut) {
            EXPECT_GT(p.mesh.tris.size(), 2u);
            continue;
        }
        ASSERT_EQ(p.mesh.tris.size(), 2u);
        // Seen from above the card goes after the ground, and the fault is
        // the corner's alone.
        int up = 0;
        for (int k = 1; k < 32; ++k)
            if (viewdirections()[k].z > viewdirections()[up].z) up = k;
        const std::vector<int>& t = p.ddh[up];
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(p.source[t[0]], 0);
        EXPECT_EQ(p.source[t[1]], 1);
        OrthoView v(viewdirections()[up]);
        const double a = agreement(paint(p.mesh, p.facenormals, t, v, 160, 2.2, false),
                                   paint(p.mesh, p.facenormals, std::vector<int>{0, 1}, v, 160, 2.2, true), 1e-6);
        EXPECT_LT(a, 1.0);
        EXPECT_GT(a, 0.995);
    }
}


TEST(BuildOrder, FacesNoEyeSeesGoFirstAndUncut) {
    // A closed box around two pairs of crossing cards: from outside only
    // the box is seen. With the camera known, the cards are painted first
    // in every table, whole; with no camera they are ordered, and so cut.
    Mesh m = faceted(genbox(2, 2, 2));
    const size_t box = m.tris.size();
    for (double x : {-0.5, 0.5}) {
        const int b = static_cast<int>(m.pos.size());
        m.pos.insert(m.pos.end(), {{x - 0.3, 0, -0.3}, {x + 0.3, 0, -0.3}, {x, 0, 0.3},
                                   {x, -0.3, -0.2}, {x, 0.3, -0.2}, {x, 0.05, 0.4}});
        m.tris.push_back({b, b + 1, b + 2});
        m.tris.push_back({b + 3, b + 4, b + 5});
    }
    for (bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "camera 6 away" : "no camera");
        OrderOptions opt;
        opt.haveeye = camera;
        opt.hiddenfirst = true;
        opt.target = {0, 0, 0};
        opt.distance = 6;
        std::vector<OrderedPart> parts = buildorders(m, opt);
        ASSERT_EQ(parts.size(), 1u);
        const OrderedPart& p = parts[0];
        if (!camera) {
            EXPECT_GT(p.mesh.tris.size(), m.tris.size());
            continue;
        }
        EXPECT_EQ(p.mesh.tris.size(), m.tris.size());
        for (int k = 0; k < 32; ++k) {
            bool boxseen = false;
            int cards = 0;
            for (int t : p.ddh[k]) {
                const bool card = p.source[t] >= static_cast<int>(box);
                EXPECT_FALSE(card && boxseen) << "table " << k << ": a card after the box";
                boxseen = boxseen || !card;
                cards += card;
            }
            EXPECT_GT(cards, 0) << "table " << k;
            // Painting the table along its direction shows the box alone.
            OrthoView v(viewdirections()[k]);
            std::vector<int> all(p.mesh.tris.size());
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(agreement(paint(p.mesh, p.facenormals, p.ddh[k], v, 160, 2.2, false),
                                paint(p.mesh, p.facenormals, all, v, 160, 2.2, true), 1e-6),
                      1.0) << "table " << k;
        }
    }
}

}  // namespace
}  // namespace kmx::build
