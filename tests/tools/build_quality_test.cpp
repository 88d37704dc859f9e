// How well the orders of kmx build hide surfaces in the real renderer: a
// compiled non-convex mesh is drawn by render() from eyes all around it, and
// every covered pixel is checked against a depth-buffered drawing of the
// same triangles written here.
//
// Visibility is read back through the colour: the light sits at the eye, so
// each face's flat shade differs from the faces behind it, and the expected
// frame-buffer byte of a face at a pixel is its material's table value
// dithered at that pixel. A pixel agrees when it holds the byte of the face
// the depth buffer shows there or at a neighbouring pixel (edge rules of
// the two rasterizers may differ by a pixel; that is not visibility).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "dib/httables.h"
#include "render/frame/frame.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"
#include "support/raster_frame.h"
#include "support/tempdir.h"
#include "tools/build_order.h"
#include "tools/build_scene.h"
#include "tools/build_sight.h"

namespace kmx::build {
namespace {

constexpr int kW = 320, kH = 200;

struct Face {
    Vec3 p[3];
    Vec3 n;
    int tex;      // the texture number of its geometry
};

// Loads the compiled scene into the model; returns its faces (all geometries).
std::vector<Face> load(const SceneWriter& w) {
    deletefilestruct();
    deleterenlstruct();
    std::vector<uint8_t> bytes = w.bytes();
    EXPECT_EQ(readmemory(bytes.data(), bytes.size(), "quality.kmx"), kReadOk) << readerrorline();
    std::vector<Face> faces;
    for (const SceneRecord& r : w.records)
        if (auto* g = std::get_if<GeometryRecord>(&r))
            for (const SceneTriangle& t : g->triangles) {
                Face f;
                const ScenePoint* q[3] = {&g->points[t.pt1], &g->points[t.pt2], &g->points[t.pt3]};
                for (int k = 0; k < 3; ++k) f.p[k] = {q[k]->x, q[k]->y, q[k]->z};
                f.n = {t.nx, t.ny, t.nz};
                f.tex = g->texture;
                faces.push_back(f);
            }
    return faces;
}

// The frame-buffer byte a face gets at (x, y) from the renderer's flat fill.
uint8_t expected(const Face& f, int x, int y) {
    const mem_texture_s& m = pa_get<mem_object_header_s>(&texs, f.tex)->t.texture;
    int sn = lightshade(static_cast<float>(f.n.x), static_cast<float>(f.n.y), static_cast<float>(f.n.z));
    const auto& lti = m.litear->lti[sn];
    const auto& hli = m.hilitear->hli[0];
    return DibDither(hli[lti[m.color.red]], hli[lti[m.color.green]], hli[lti[m.color.blue]], x, y);
}

// The share of the pixels a face is seen at (who) that hold the byte of
// the face seen there or at a neighbouring pixel, or the background where
// a neighbour shows none.
double agreement(const std::vector<Face>& faces, const std::vector<int>& who, const test::TestFrame& fb,
                 uint8_t background) {
    long covered = 0, good = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (who[y * kW + x] < 0) continue;
            ++covered;
            uint8_t got = fb.at(x, y);
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= kW || yy >= kH) continue;
                    int f = who[yy * kW + xx];
                    ok = f < 0 ? got == background : got == expected(faces[f], x, y);
                }
            good += ok;
        }
    return covered ? double(good) / covered : 1.0;
}

// A face seen from eye (the renderer's back-face test) and wholly in front
// of it: its screen corners and their 1/z, with the renderer's camera
// globals as they stand after render().
bool project(const Face& f, const Vec3& eye, double sx[3], double sy[3], double iz[3]) {
    Vec3 wn = normalized(cross(f.p[1] - f.p[0], f.p[2] - f.p[0]));
    if (!(dot(wn, eye) > dot(wn, f.p[0]))) return false;
    for (int k = 0; k < 3; ++k) {
        const Vec3& p = f.p[k];
        double vx = p.x * tc11 + p.y * tc21 + p.z * tc31 + tc41;
        double vy = p.x * tc12 + p.y * tc22 + p.z * tc32 + tc42;
        double vz = p.x * tc13 + p.y * tc23 + p.z * tc33 + tc43;
        if (vz <= 1e-6) return false;
        sx[k] = pich1 * vx / vz + picw1;
        sy[k] = pich1 * vy / vz + pich1;
        iz[k] = 1 / vz;
    }
    return true;
}

// Agreement over the covered pixels of one frame, with the renderer's
// camera globals as they stand after render().
double compareframe(const std::vector<Face>& faces, const test::TestFrame& fb, uint8_t background) {
    // Depth buffer on 1/z (linear on the screen), the face index per pixel.
    std::vector<double> invz(kW * kH, 0);
    std::vector<int> who(kW * kH, -1);
    Vec3 eye{camx, camy, camz};
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        double sx[3], sy[3], iz[3];
        if (!project(f, eye, sx, sy, iz)) continue;
        double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        if (std::abs(area) < 1e-12) continue;
        int x0 = std::max(0, (int)std::floor(std::min({sx[0], sx[1], sx[2]})));
        int x1 = std::min(kW - 1, (int)std::ceil(std::max({sx[0], sx[1], sx[2]})));
        int y0 = std::max(0, (int)std::floor(std::min({sy[0], sy[1], sy[2]})));
        int y1 = std::min(kH - 1, (int)std::ceil(std::max({sy[0], sy[1], sy[2]})));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double z = w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
                if (z > invz[y * kW + x]) invz[y * kW + x] = z, who[y * kW + x] = static_cast<int>(i);
            }
    }
    return agreement(faces, who, fb, background);
}

// The pixels the renderer's walk paints of a face with screen corners
// (sx, sy), inside the frame.
template <class At>
void walk(const double sx[3], const double sy[3], At&& at) {
    walkrows(sx, sy, [&](int y, int xa, int xb) {
        if (y < 0 || y >= kH) return;
        for (int x = std::max(0, std::min(xa, xb)); x <= std::min(kW - 1, std::max(xa, xb)); ++x) at(x, y);
    });
}

// Agreement with a depth buffer drawn by the renderer's own pixel rule:
// each face covers the pixels the walk paints, at the depth of its plane
// at the pixel's centre (held within its corners' depths), and a pixel
// agrees as in the measure above, with the same pixel's tolerance. What
// this leaves wrong is the orders' doing; what the measure above finds
// beyond it is the rasterizer's (faces thinner than a pixel painted a
// row thick, a face's lowest row painted at its corner alone). Faces
// reaching out of the frame are clipped by the renderer first, and this
// rule does not follow them; the models here stay inside.
double compareownrule(const std::vector<Face>& faces, const test::TestFrame& fb, uint8_t background) {
    std::vector<double> invz(kW * kH, 0);
    std::vector<int> who(kW * kH, -1);
    Vec3 eye{camx, camy, camz};
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        double sx[3], sy[3], iz[3];
        if (!project(f, eye, sx, sy, iz)) continue;
        const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        const double lo = std::min({iz[0], iz[1], iz[2]}), hi = std::max({iz[0], iz[1], iz[2]});
        walk(sx, sy, [&](int x, int y) {
            // A face covering the pixel's centre comes before faces that
            // only the rounding brings there, and among each the nearest.
            double z = 0;
            if (std::abs(area) > 1e-12) {
                const double px = x + 0.5, py = y + 0.5;
                double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                double w2 = 1 - w0 - w1;
                z = std::clamp(w0 * iz[0] + w1 * iz[1] + w2 * iz[2], lo, hi) / hi;
                if (w0 >= 0 && w1 >= 0 && w2 >= 0) z = 2 + w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
            }
            if (z > invz[y * kW + x] || who[y * kW + x] < 0) invz[y * kW + x] = z, who[y * kW + x] = static_cast<int>(i);
        });
    }
    return agreement(faces, who, fb, background);
}

// Mean agreement over eyes spread evenly around the mesh at two distances;
// with ownrule, also the mean and worst against the renderer's own pixel
// rule.
double measure(const SceneWriter& w, double* worst, std::pair<double, double>* ownrule = nullptr) {
    test::TestFrame fb(kW, kH);
    std::vector<Face> faces = load(w);
    const CameraRecord* cam = nullptr;
    for (const SceneRecord& r : w.records)
        if (auto* c = std::get_if<CameraRecord>(&r)) cam = c;
    Vec3 target{cam->targx, cam->targy, cam->targz};
    double dist = length(Vec3{cam->x, cam->y, cam->z} - target);
    sbackground = 0, bgred = bggreen = bgblue = 0;
    const uint8_t background = DibDither(0, 0, 0, 0, 0);
    double sum = 0, ownsum = 0, ownworst = 1;
    *worst = 1;
    const int n = 40;
    int frames = 0;
    for (double scale : {1.0, 1.6})
        for (int i = 0; i < n; ++i) {
            double z = 1 - 2 * (i + 0.5) / n, r = std::sqrt(1 - z * z), a = i * 2.399963;
            Vec3 e = target + Vec3{r * std::cos(a), r * std::sin(a), z} * (dist * scale);
            camx = static_cast<float>(e.x), camy = static_cast<float>(e.y), camz = static_cast<float>(e.z);
            tarx = static_cast<float>(target.x), tary = static_cast<float>(target.y), tarz = static_cast<float>(target.z);
            // The light at the eye: every face seen gets a shade of its own.
            ltal = static_cast<float>(std::asin(z));
            ltaz = static_cast<float>(std::atan2(r * std::sin(a), r * std::cos(a)));
            fb.clear();
            render(nullptr);
            double q = compareframe(faces, fb, background);
            if (ownrule) {
                const double o = compareownrule(faces, fb, background);
                ownsum += o;
                ownworst = std::min(ownworst, o);
            }
            sum += q;
            *worst = std::min(*worst, q);
            ++frames;
        }
    deletefilestruct();
    deleterenlstruct();
    if (ownrule) *ownrule = {ownsum / frames, ownworst};
    return sum / frames;
}

SceneWriter compiled(const std::string& source, int maxtriangles = -1) {
    return compilescene(parsesource(source, "quality.src"), {.progress = false, .maxtriangles = maxtriangles});
}

// A model's materials keep their colours and lose what makes the expected
// byte depend on more than the shade: maps, highlights, transparency. Faces
// must be faceted, as the measure shades them by their face normal.
void flatten(SceneWriter* w) {
    for (SceneRecord& r : w->records)
        if (auto* t = std::get_if<TextureRecord>(&r)) {
            t->ambient = 8, t->diffuse = 0;
            t->highlight = 1, t->highlights = 1;
            t->trans = t->trans_th = t->opacity = t->reflection = 0;
            t->map_type = 0;
        }
}

// Flat grey, no highlight: the expected bytes follow from the shade alone.
const char* kMaterial = "material grey color 230 230 230 ambient 8 diffuse 0 highlight 1 highlights 1\n";

TEST(BuildQuality, RenderedTorusAndHeartMatchADepthBuffer) {
    struct Case {
        const char* name;
        std::string mesh;
        double target;
        int maxtriangles = -1;
    } cases[] = {
        {"torus", "mesh t torus 1 0.4 segments 40 16 material grey faceted\n", 0.995},
        {"heart", "mesh h heart 2 segments 40 28 material grey faceted\n", 0.995},
        // The benchmark's torus and a finer heart, and a thin ring.
        {"torus 64 x 32", "mesh t torus 1.1 0.4 segments 64 32 material grey faceted\n", 0.995},
        {"heart 120 x 64", "mesh h heart 2.3 segments 120 64 material grey faceted\n", 0.995},
        {"thin ring", "mesh r torus 1.3 0.12 segments 64 12 material grey faceted rotate 72 0 35\n", 0.995},
        // Cut into parts for the format's limits (here lowered) and drawn
        // part by part: as good as one geometry.
        {"heart in 16 parts", "mesh h heart 2.3 segments 120 64 material grey faceted\n", 0.995, 2500},
        // Two geometries: between them the renderer's group merge decides,
        // which is a heuristic; this bounds it from regressing.
        {"chain links, two geometries",
         "mesh a torus 1 0.3 segments 32 12 material grey faceted at -0.5 0 0\n"
         "mesh b torus 1 0.3 segments 32 12 material grey faceted rotate 90 0 0 at 0.5 0 0\n",
         0.985},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double worst;
        double mean = measure(compiled(std::string(kMaterial) + c.mesh, c.maxtriangles), &worst);
        std::printf("[ %s: %.2f%% of covered pixels agree on average, %.2f%% in the worst frame ]\n", c.name,
                    100 * mean, 100 * worst);
        EXPECT_GT(mean, c.target);
    }
}

TEST(BuildQuality, ModelsOfManyMaterialsMatchADepthBuffer) {
    // A house in 12 materials whose ground plane reaches under its walls,
    // and a spider of several parts in 5 (tests/tools/models/README).
    // Each is drawn in geometries of its own per view direction, so the
    // materials are painted in the model's order with no merge between
    // them, and each direction's order is checked against depth-buffered
    // drawings from eyes across its class. What is left is mostly where
    // the renderer's corners rounded to whole pixels paint faces thinner
    // than a pixel (the ground's 2-unit rim, the legs from afar) over what
    // the depth buffer shows: from eyes grazing the ground the rim paints
    // the row where the ground's top is seen, and the top's own triangles
    // paint one pixel of that row, whatever the order. The bounds hold
    // today's figures from regressing; the aim is 99.5 % on average and
    // 98 % in the worst frame. The spider's mean is out of reach of one
    // order per direction: orders made for this measure's own eyes alone
    // (the two to four of each class, every constraint kept) give 99.2 %
    // (99.5 % at the camera's distance, 99.0 % at 1.6 times it). Most
    // pixels left wrong hold a face of the same leg or body part that only
    // the rounding brings there, and which order such faces want changes
    // between eyes a few degrees or a zoom step apart: drawing the parts as
    // geometries of their own, merged or chained per frame, does worse.
    // And a cluster of balls of fine faces in three materials, each ball
    // hiding parts of others: the faces are a few pixels each, so what
    // they hide of each other is shared among many small pairs.
    test::TempDir dir;
    {
        std::FILE* f = std::fopen(dir.file("balls.mtl").c_str(), "w");
        for (int m = 0; m < 3; ++m) std::fprintf(f, "newmtl m%d\nKd %.1f %.1f 0.5\n", m, 0.2 + 0.3 * m, 0.8 - 0.3 * m);
        std::fclose(f);
        f = std::fopen(dir.file("balls.obj").c_str(), "w");
        std::fprintf(f, "mtllib balls.mtl\n");
        const int slices = 24, stacks = 12;
        int base = 1;
        for (int b = 0; b < 9; ++b) {
            std::fprintf(f, "usemtl m%d\n", b % 3);
            const double cx = (b % 3) * 2.2, cy = (b / 3) * 2.2, cz = std::sin(b * 1.7) * 1.2;
            for (int i = 0; i <= stacks; ++i)
                for (int j = 0; j < slices; ++j) {
                    const double th = M_PI * i / stacks, ph = 2 * M_PI * j / slices;
                    std::fprintf(f, "v %f %f %f\n", cx + std::sin(th) * std::cos(ph), cy + std::sin(th) * std::sin(ph),
                                 cz + std::cos(th));
                }
            for (int i = 0; i < stacks; ++i)
                for (int j = 0; j < slices; ++j) {
                    const int a = base + i * slices + j, c = base + i * slices + (j + 1) % slices;
                    std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, a + slices, c + slices, a, c + slices, c);
                }
            base += (stacks + 1) * slices;
        }
        std::fclose(f);
    }
    const std::string models = std::string(KMX_SOURCE_DIR) + "/tests/tools/models/";
    struct Case {
        std::string file;
        char up;
        double mean, worst;
    } cases[] = {{models + "regr01.obj", 'z', 0.995, 0.88},
                 {models + "spider.obj", 'y', 0.988, 0.96},
                 {dir.file("balls.obj"), 'z', 0.996, 0.99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ObjOptions o;
        o.up = c.up;
        o.shading = 0;
        CompileOptions co;
        co.progress = false;
        co.textures = false;
        SceneWriter w = compilescene(scenefromobj(c.file, o), co);
        flatten(&w);
        double worst;
        std::pair<double, double> own;
        double mean = measure(w, &worst, &own);
        std::printf("[ %s: %.2f%% of covered pixels agree on average, %.2f%% in the worst frame;"
                    " by the renderer's own pixel rule %.2f%%, %.2f%% ]\n",
                    c.file.substr(c.file.rfind('/') + 1).c_str(), 100 * mean, 100 * worst, 100 * own.first,
                    100 * own.second);
        EXPECT_GE(mean, c.mean);
        EXPECT_GE(worst, c.worst);
    }
}

TEST(BuildQuality, ATexturedModelKeepsItsOrdersPerDirection) {
    // The spider with its maps, as users build it, drawn as the measure
    // above sees it: geometries per direction within the file's limits,
    // and the runs of one material sharing its record (the renderer builds
    // shading tables per material record: one per run would take gigabytes).
    CompileOptions co;
    co.progress = false;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> maps;
    co.mapfiles = &maps;
    SceneWriter w = compilescene(scenefromobj(std::string(KMX_SOURCE_DIR) + "/tests/tools/models/spider.obj", {}), co);
    EXPECT_EQ(checklimits(w), "");
    EXPECT_FALSE(maps.empty());
    int geoms = 0, materials = 0;
    for (const SceneRecord& r : w.records) {
        materials += std::holds_alternative<TextureRecord>(r);
        if (auto* g = std::get_if<GeometryRecord>(&r)) {
            ++geoms;
            int tables = 0;
            for (const auto& t : g->ddh) tables += !t.empty();
            ASSERT_EQ(tables, 1) << g->name;
            EXPECT_EQ(g->rend_mode, 2) << g->name;
        }
    }
    EXPECT_GT(geoms, 32 * 5);
    EXPECT_LE(materials, 2 * 5);
}

TEST(BuildQuality, SightOrdersLeaveFacesThatLookAlikeInAnyOrder) {
    // Two squares facing up, one above the other and shifted so that each
    // eye above sees the upper one over part of the lower. Painted flat in
    // one material they show the same colour wherever they overlap, and the
    // eyes ask nothing of their order; in two materials, or shaded by
    // position, the lower goes first.
    auto square = [](double x, double z, int key, bool flat, std::vector<SightFace>* out) {
        const Vec3 a{x - 1, -1, z}, b{x + 1, -1, z}, c{x + 1, 1, z}, d{x - 1, 1, z};
        out->push_back({{a, b, c}, key, flat});
        out->push_back({{a, c, d}, key, flat});
    };
    struct Case {
        const char* name;
        int upperkey;
        bool flat;
        bool constrained;
    } cases[] = {
        {"one key, flat", 0, true, false},
        {"one key, shaded by position", 0, false, true},
        {"two keys, flat", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SightFace> faces;
        square(0.6, 0.5, c.upperkey, c.flat, &faces);
        square(-0.6, 0, 0, c.flat, &faces);
        std::array<std::vector<int>, 32> orders;
        for (auto& o : orders) o = {0, 1, 2, 3};   // the upper square first: wrong from above
        SightStats st;
        auto out = orderbysight(faces, orders, {{0, 0, 0.25}, 6}, true, {}, &st);
        if (!c.constrained) {
            EXPECT_EQ(st.weight, 0);
            continue;
        }
        // Eyes grazing the squares see rounding that no order satisfies.
        EXPECT_GT(st.weight, 0);
        EXPECT_LT(st.broken, 0.1 * st.weight);
        // Straight above, the right halves overlap: the lower one first.
        int up = 0;
        for (int k = 1; k < 32; ++k)
            if (viewdirections()[k].z > viewdirections()[up].z) up = k;
        auto at = [&](int f) { return std::find(out[up].begin(), out[up].end(), f) - out[up].begin(); };
        EXPECT_LT(at(2), at(0));
    }
}

TEST(BuildQuality, TheMeasureSeesWrongOrders) {
    // The same torus with every table in triangle order: far faces painted
    // over near ones must show as disagreement.
    SceneWriter w = compiled(std::string(kMaterial) + "mesh t torus 1 0.4 segments 40 16 material grey faceted\n");
    for (SceneRecord& r : w.records)
        if (auto* g = std::get_if<GeometryRecord>(&r)) g->identityorders();
    double worst;
    double mean = measure(w, &worst);
    std::printf("[ torus in triangle order: %.2f%% agree ]\n", 100 * mean);
    EXPECT_LT(mean, 0.98);
}

}  // namespace
}  // namespace kmx::build
