// kmx build: ordering meshes (BSP cut and the 32 walks) and a whole
// compile of a 100,000-triangle mesh through the scene writer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "tools/build_order.h"
#include "tools/build_scene.h"
#include "tools/import_model.h"

namespace {

using namespace kmx::build;

// Torus with about n triangles (2 * segments * sides, sides = segments / 4).
Mesh torus(int n) {
    int seg = static_cast<int>(std::sqrt(n * 2.0));
    return gentorus(2.0, 0.6, seg, std::max(3, seg / 4));
}

void BM_OrderTorus(benchmark::State& state) {
    Mesh m = torus(static_cast<int>(state.range(0)));
    size_t out = 0;
    for (auto _ : state) {
        auto parts = buildorders(m);
        out = 0;
        for (auto& p : parts) out += p.mesh.tris.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["triangles in"] = static_cast<double>(m.tris.size());
    state.counters["triangles out"] = static_cast<double>(out);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.tris.size()));
}
BENCHMARK(BM_OrderTorus)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OrderHeart(benchmark::State& state) {
    Mesh m = genheart(2.0, 56, 36);
    for (auto _ : state) benchmark::DoNotOptimize(buildorders(m));
    state.counters["triangles in"] = static_cast<double>(m.tris.size());
}
BENCHMARK(BM_OrderHeart)->Unit(benchmark::kMillisecond);

void BM_OrderSphere(benchmark::State& state) {
    // Convex: no cut at all, whatever its size.
    Mesh m = gensphere(1.0, 256, 200);
    for (auto _ : state) benchmark::DoNotOptimize(buildorders(m));
    state.counters["triangles in"] = static_cast<double>(m.tris.size());
}
BENCHMARK(BM_OrderSphere)->Unit(benchmark::kMillisecond);

void BM_ReadObj100k(benchmark::State& state) {
    // A 100,000-triangle torus as OBJ text with normals, through the importer.
    Mesh m = gentorus(2.0, 0.6, 500, 100);
    std::string text;
    char line[128];
    for (size_t i = 0; i < m.pos.size(); ++i) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvn %.6f %.6f %.6f\n", m.pos[i].x, m.pos[i].y,
                      m.pos[i].z, m.normals[i].x, m.normals[i].y, m.normals[i].z);
        text += line;
    }
    for (const Tri& t : m.tris) {
        std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d\n", t.a + 1, t.a + 1, t.b + 1, t.b + 1, t.c + 1, t.c + 1);
        text += line;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(importmemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "obj", "torus.obj"));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadObj100k)->Unit(benchmark::kMillisecond);

void BM_CompileSamples(benchmark::State& state) {
    // The four distribution scenes, from source to file bytes.
    std::vector<SceneDef> defs;
    for (const char* f : {"3d", "heartfg", "spheref", "torusf"}) {
        std::string path = std::string(KMX_SOURCE_DIR) + "/data/" + f + ".src";
        defs.push_back(parsesource(readtextfile(path), path));
    }
    for (auto _ : state)
        for (const SceneDef& d : defs) benchmark::DoNotOptimize(compilescene(d, {.progress = false}).bytes());
}
BENCHMARK(BM_CompileSamples)->Unit(benchmark::kMillisecond);

}  // namespace
