// Side by side with the software 3-D a Linux user would otherwise pick:
// Mesa's llvmpipe through OSMesa, drawing the same meshes at the same sizes,
// smooth (Gouraud) shaded with one directional light, the view orbiting the
// same two degrees per frame.
//
//   BM_Kmx/<mesh>/W/H       our render(): the scene compiled by kmx build
//                           (view orders, splits where the mesh needs them)
//   BM_KmxAll/<mesh>/W/H    the same on every core: kmx render --threads'
//                           stretches and bands, the same bytes
//   BM_KmxDefault/<mesh>/W/H  on the helpers kmx render takes by default
//                           for the frame and the mesh (raster_threads)
//   BM_Llvmpipe/<mesh>/W/H  OSMesa: clear colour and depth, one glDrawElements
//                           from vertex buffers, back faces culled, glFinish
//
// Meshes: sphere2k, sphere20k (kmx build's sphere), torus, model100k (its
// heart at 100,000 triangles). The llvmpipe threads are chosen when its
// context is made, so scripts/bench runs BM_Llvmpipe twice: once with
// LP_NUM_THREADS=0 (one core, no rasterizer threads) and once with Mesa's
// default, and prints the ratios. Counters: tris (triangles the renderer
// was given) and cover (share of pixels not the background, to show both
// sides draw the same picture size).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dib/framebuf.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/raster/raster.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"
#include "tools/build_mesh.h"
#include "tools/build_scene.h"

namespace {

using namespace kmx;

struct MeshCase {
    const char* name;
    const char* source;                 // the mesh line of the scene source
};
const MeshCase kMeshes[] = {
    {"sphere2k", "mesh m sphere 1.1 segments 46 23 material m smooth"},
    {"sphere20k", "mesh m sphere 1.1 segments 142 71 material m smooth"},
    {"torus", "mesh m torus 1.1 0.4 segments 64 32 material m smooth"},
    {"model100k", "mesh m heart 2.3 segments 316 160 material m smooth"},
};

// The shared scene around each mesh: eye, target, light and colours.
const float kEye[3] = {0.0f, -4.2f, 1.4f};
const float kLightAlt = 40, kLightAz = 250;     // degrees
const int kColour[3] = {200, 170, 140};
const float kRotate = 2.0f;                     // degrees per frame

std::string scenesource(const MeshCase& m) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "title \"peer\"\nbackground color 0 0 0\n"
                  "camera eye %g %g %g target 0 0 0 rotate %g\n"
                  "light altitude %g azimuth %g\n"
                  "material m color %d %d %d ambient 2 diffuse 0\n",
                  kEye[0], kEye[1], kEye[2], kRotate, kLightAlt, kLightAz, kColour[0], kColour[1],
                  kColour[2]);
    return std::string(head) + m.source + "\n";
}

double cover(const uint8_t* p, size_t n, size_t stride, uint8_t bg) {
    size_t k = 0;
    for (size_t i = 0; i < n; i++) k += p[i * stride] != bg;
    return double(k) / double(n);
}

// --- ours -------------------------------------------------------------------

std::vector<uint8_t> g_frame, g_trans;

const std::vector<uint8_t>& compiled(const MeshCase& m) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(m.name);
    if (it != cache.end()) return it->second;
    build::SceneDef def = build::parsesource(scenesource(m), std::string(m.name) + ".src");
    build::CompileOptions opt;
    opt.progress = false;
    return cache[m.name] = build::compilescene(def, opt).bytes();
}

// threads: the helpers, or 0 for kmx render's default.
void kmxbench(benchmark::State& state, const MeshCase* m, int threads) {
    const std::vector<uint8_t>& bytes = compiled(*m);
    deletefilestruct();
    deleterenlstruct();
    openpath.clear();
    if (readmemory(bytes.data(), bytes.size(), m->name) != kReadOk) {
        state.SkipWithError(readerrorline().c_str());
        return;
    }
    long tris = 0;
    for (int i = 0; i < 32768; i++) {
        mem_object_header_s* g = pa_get<mem_object_header_s>(&geos, i);
        if (g) tris += g->t.geometry.no_triangles;
    }
    framebuf_halftone();
    Orientation = 1, iminv = 1;
    const int w = int(state.range(0)), h = int(state.range(1));
    g_frame.assign(size_t(w) * h, 0);
    g_trans.assign(size_t(w) * h, 0);
    framebuf_attach(w, h, g_frame.data(), g_trans.data());
    calcmaxt();
    if (threads == 0) threads = raster_threads(w, h, tris, int(std::max(1u, std::thread::hardware_concurrency())));
    for (auto _ : state) {
        rotatecam();
        if (threads > 1) raster_record(threads);
        render(nullptr);
        if (threads > 1) raster_record(1);
        benchmark::DoNotOptimize(g_frame.data());
    }
    state.counters["tris"] = double(tris);
    state.counters["helpers"] = double(threads);
    state.counters["cover"] = cover(g_frame.data(), g_frame.size(), 1, g_frame[0]);
    deletefilestruct();
    deleterenlstruct();
}

void BM_Kmx(benchmark::State& state, const MeshCase* m) { kmxbench(state, m, 1); }
void BM_KmxAll(benchmark::State& state, const MeshCase* m) {
    kmxbench(state, m, int(std::max(1u, std::thread::hardware_concurrency())));
}
void BM_KmxDefault(benchmark::State& state, const MeshCase* m) { kmxbench(state, m, 0); }

// --- llvmpipe -----------------------------------------------------------------

build::Mesh basemesh(const MeshCase& m) {
    // The same generator calls kmx build makes for the mesh lines above.
    std::string s = m.name;
    build::Mesh g = s == "sphere2k"    ? build::gensphere(1.1, 46, 23)
                    : s == "sphere20k" ? build::gensphere(1.1, 142, 71)
                    : s == "torus"     ? build::gentorus(1.1, 0.4, 64, 32)
                                       : build::genheart(2.3, 316, 160);
    g.dropdegenerate();
    if (!g.smooth()) g.computenormals();
    return g;
}

void BM_Llvmpipe(benchmark::State& state, const MeshCase* m) {
    const int w = int(state.range(0)), h = int(state.range(1));
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!ctx) {
        state.SkipWithError("OSMesaCreateContextExt failed");
        return;
    }
    std::vector<uint8_t> buf(size_t(w) * h * 4);
    if (!OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, w, h)) {
        OSMesaDestroyContext(ctx);
        state.SkipWithError("OSMesaMakeCurrent failed");
        return;
    }
    build::Mesh g = basemesh(*m);
    std::vector<float> vn;
    vn.reserve(g.pos.size() * 6);
    for (size_t i = 0; i < g.pos.size(); i++) {
        vn.push_back(float(g.pos[i].x)), vn.push_back(float(g.pos[i].y)), vn.push_back(float(g.pos[i].z));
        vn.push_back(float(g.normals[i].x)), vn.push_back(float(g.normals[i].y)),
            vn.push_back(float(g.normals[i].z));
    }
    std::vector<unsigned> idx;
    idx.reserve(g.tris.size() * 3);
    for (const build::Tri& t : g.tris) idx.push_back(unsigned(t.a)), idx.push_back(unsigned(t.b)), idx.push_back(unsigned(t.c));
    GLuint bufs[2];
    glGenBuffers(2, bufs);
    glBindBuffer(GL_ARRAY_BUFFER, bufs[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vn.size() * sizeof(float)), vn.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufs[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(unsigned)), idx.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 6 * sizeof(float), nullptr);
    glNormalPointer(GL_FLOAT, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));

    glViewport(0, 0, w, h);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glClearColor(0, 0, 0, 1);
    // Our projection: pich/2 * 1.5 * focl pixels per unit of y/z.
    const double n = 0.05, top = n / (1.5 * 1.93), right = top * w / h;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-right, right, -top, top, n, 100.0);
    glMatrixMode(GL_MODELVIEW);
    const float pi = 3.14159265f, al = kLightAlt * pi / 180, az = kLightAz * pi / 180;
    const float ld[4] = {std::cos(al) * std::cos(az), std::cos(al) * std::sin(az), std::sin(al), 0};
    const float dif[4] = {kColour[0] / 255.0f, kColour[1] / 255.0f, kColour[2] / 255.0f, 1};
    const float amb[4] = {dif[0] / 4, dif[1] / 4, dif[2] / 4, 1};
    const float zero[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, dif);
    glMaterialfv(GL_FRONT, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    // Look from kEye at the origin, z up.
    const float fx = -kEye[0], fy = -kEye[1], fz = -kEye[2];
    const float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    const float f[3] = {fx / fl, fy / fl, fz / fl};
    float sx = f[1] * 1 - f[2] * 0, sy = f[2] * 0 - f[0] * 1, sz = 0;
    const float sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    sx /= sl, sy /= sl, sz /= sl;
    const float ux = sy * f[2] - sz * f[1], uy = sz * f[0] - sx * f[2], uz = sx * f[1] - sy * f[0];
    const float look[16] = {sx, ux, -f[0], 0, sy, uy, -f[1], 0, sz, uz, -f[2], 0, 0, 0, 0, 1};
    float angle = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadMatrixf(look);
        glTranslatef(-kEye[0], -kEye[1], -kEye[2]);
        glLightfv(GL_LIGHT0, GL_POSITION, ld);      // world space, as ours
        glRotatef(-angle, 0, 0, 1);                 // the camera's orbit, as the model's turn
        glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
        angle += kRotate;
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["tris"] = double(g.tris.size());
    state.counters["cover"] = cover(buf.data(), size_t(w) * h, 4, 0);
    glDeleteBuffers(2, bufs);
    OSMesaDestroyContext(ctx);
}

int registered = [] {
    for (const MeshCase& m : kMeshes) {
        for (auto fn : {std::make_pair("BM_Kmx/", BM_Kmx), std::make_pair("BM_KmxAll/", BM_KmxAll),
                        std::make_pair("BM_KmxDefault/", BM_KmxDefault),
                        std::make_pair("BM_Llvmpipe/", BM_Llvmpipe)})
            benchmark::RegisterBenchmark((std::string(fn.first) + m.name).c_str(), fn.second, &m)
                ->Args({640, 480})
                ->Args({1920, 1080})
                ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
