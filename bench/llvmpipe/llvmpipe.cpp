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
//                           (raster_tuner: its guess for the frame and the
//                           mesh, then the quickest of a few counts tried)
//   BM_Llvmpipe/<mesh>/W/H  OSMesa: clear colour and depth, one glDrawElements
//                           from vertex buffers, back faces culled, glFinish
//
// Meshes: sphere2k, sphere20k (kmx build's sphere), torus, model100k (its
// heart at 100,000 triangles), and two models of Debian's assimp-testmodels
// (a row is skipped when the package is missing): wuson, a 3,732-triangle
// animal in one material, and engine, a 121,000-triangle CAD engine in 8
// materials. Ours imports and compiles a model as kmx build --color does:
// one material, the other meshes' colour, as the issue measured it (the
// parts a model is cut into for the file's limits are then drawn whole,
// far to near); llvmpipe draws the same imported triangles and normals. The llvmpipe threads are chosen when its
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

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "tools/import_model.h"

namespace {

using namespace kmx;

struct MeshCase {
    const char* name;
    const char* source;                 // the mesh line of the scene source
    const char* model = nullptr;        // or a model file, y up, placed by modelfit()
};
const MeshCase kMeshes[] = {
    {"sphere2k", "mesh m sphere 1.1 segments 46 23 material m smooth"},
    {"sphere20k", "mesh m sphere 1.1 segments 142 71 material m smooth"},
    {"torus", "mesh m torus 1.1 0.4 segments 64 32 material m smooth"},
    {"model100k", "mesh m heart 2.3 segments 316 160 material m smooth"},
    {"wuson", nullptr, "/usr/share/assimp/models/OBJ/WusonOBJ.obj"},
    {"engine", nullptr, "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"},
};
const char* const kModelPackage = "assimp-testmodels";
const double kModelRadius = 1.2;        // a model's bounding sphere, as big as the sphere's

bool havemodel(const MeshCase& m) {
    struct stat st;
    return !m.model || ::stat(m.model, &st) == 0;
}

// A model's triangles as kmx build imports them (y up turned into z up),
// all materials in one mesh; with fit, the placement that centres it on
// the origin and scales its bounding sphere to kModelRadius.
build::Mesh importedmesh(const MeshCase& m, build::Placement* fit = nullptr) {
    build::ImportOptions io;
    io.textures = false;
    build::ObjModel model = build::importmodel(m.model, io);
    build::Mesh all;
    for (build::ObjGroup& g : model.groups) {
        for (build::Vec3& p : g.mesh.pos) p = {p.x, -p.z, p.y};
        for (build::Vec3& n : g.mesh.normals) n = {n.x, -n.z, n.y};
        g.mesh.dropdegenerate();
        if (!g.mesh.smooth()) g.mesh.computenormals();
        all.append(g.mesh);
    }
    build::Vec3 lo, hi;
    all.boundingbox(&lo, &hi);
    const build::Vec3 c = (lo + hi) * 0.5;
    double r = 1e-9;
    for (const build::Vec3& p : all.pos) r = std::max(r, build::length(p - c));
    build::Placement pl;
    const double s = kModelRadius / r;
    pl.scale = {s, s, s};
    pl.at = c * -s;
    if (fit) *fit = pl;
    else build::place(all, pl);
    return all;
}

// The mesh line: a model imported in the one material, placed to fit.
std::string meshline(const MeshCase& m) {
    if (!m.model) return m.source;
    build::Placement pl;
    importedmesh(m, &pl);
    char line[1024];
    std::snprintf(line, sizeof line, "mesh m obj \"%s\" up y scale %.17g at %.17g %.17g %.17g material m", m.model,
                  pl.scale.x, pl.at.x, pl.at.y, pl.at.z);
    return line;
}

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
    return std::string(head) + meshline(m) + "\n";
}

double cover(const uint8_t* p, size_t n, size_t stride, uint8_t bg) {
    size_t k = 0;
    for (size_t i = 0; i < n; i++) k += p[i * stride] != bg;
    return double(k) / double(n);
}

// --- ours -------------------------------------------------------------------

std::vector<uint8_t> g_frame, g_trans;

// A large model takes seconds to compile and scripts/bench starts this
// program several times: its scene is kept beside the program, under a
// name that changes with the source and with the program (the compiler is
// linked into it).
std::string cachepath(const MeshCase& m, const std::string& source) {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    struct stat st;
    if (n <= 0 || ::stat((exe[n] = 0, exe), &st) != 0) return {};
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t k) {
        for (size_t i = 0; i < k; i++) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    mix(source.data(), source.size());
    mix(&st.st_size, sizeof st.st_size);
    mix(&st.st_mtim, sizeof st.st_mtim);
    char name[64];
    std::snprintf(name, sizeof name, "llvmpipe-%s-%016llx.kmx", m.name, static_cast<unsigned long long>(h));
    return dir + name;
}

const std::vector<uint8_t>& compiled(const MeshCase& m) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(m.name);
    if (it != cache.end()) return it->second;
    const std::string source = scenesource(m);
    const std::string path = m.model ? cachepath(m, source) : std::string();
    if (!path.empty()) {
        std::ifstream f(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = f ? std::streamoff(f.tellg()) : 0;
        std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(size, 0)));
        if (size > 0 && f.seekg(0) && f.read(reinterpret_cast<char*>(bytes.data()), size))
            return cache[m.name] = std::move(bytes);
    }
    build::SceneDef def = build::parsesource(source, std::string(m.name) + ".src");
    build::CompileOptions opt;
    opt.progress = false;
    std::vector<uint8_t>& bytes = cache[m.name] = build::compilescene(def, opt).bytes();
    if (!path.empty()) {
        // The scenes of earlier builds of the program are of no more use.
        namespace fs = std::filesystem;
        const std::string prefix = std::string("llvmpipe-") + m.name + "-";
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(path).parent_path(), ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) == 0 && e.path().extension() == ".kmx") fs::remove(e.path(), ec);
        }
        // Written whole under another name first: a reader never sees half.
        const std::string temp = path + "." + std::to_string(::getpid());
        std::ofstream f(temp, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        f.close();
        if (!f || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
    }
    return bytes;
}

// threads: the helpers, or 0 for kmx render's default.
void kmxbench(benchmark::State& state, const MeshCase* m, int threads) {
    if (!havemodel(*m)) {
        state.SkipWithError((std::string(m->model) + ": not installed (Debian's " + kModelPackage + ")").c_str());
        return;
    }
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
    // threads 0: kmx render's default, the helper count its tuner picks
    // from the frames' times (the counter: the count it drew most with).
    raster_tuner tuner(w, h, tris, int(std::max(1u, std::thread::hardware_concurrency())));
    std::map<int, long> used;
    for (auto _ : state) {
        rotatecam();
        const int n = threads > 0 ? threads : tuner.helpers();
        const auto t0 = std::chrono::steady_clock::now();
        if (n > 1) raster_record(n);
        render(nullptr);
        if (n > 1) raster_record(1);
        benchmark::DoNotOptimize(g_frame.data());
        tuner.took(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        used[n]++;
    }
    int most = threads;
    long most_frames = 0;
    for (const auto& [n, frames] : used)
        if (frames > most_frames) most = n, most_frames = frames;
    state.counters["tris"] = double(tris);
    state.counters["helpers"] = double(most);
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
    if (m.model) return importedmesh(m);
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
    if (!havemodel(*m)) {
        state.SkipWithError((std::string(m->model) + ": not installed (Debian's " + kModelPackage + ")").c_str());
        return;
    }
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
