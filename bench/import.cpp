// kmx build on a model from another tool: a 100,000-triangle glTF (a torus
// with vertex normals, written here) imported through Assimp, and the whole
// build of it from file to scene bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/build_scene.h"
#include "tools/import_model.h"

namespace {

using namespace kmx::build;

// Writes the torus as torus.gltf + torus.bin into a fresh folder; returns
// the .gltf's path.
std::string writegltf() {
    // Both benchmarks share the one model: the path is remembered after the first successful call.
    // If no folder can be made it stays empty, and the next call tries again.
    static std::string path;
    if (!path.empty()) return path;
    // This must be a writable array, since mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/kmx-bench-gltf-XXXXXX";
    if (!::mkdtemp(dir)) return {};
    Mesh m = gentorus(2.0, 0.6, 500, 100);   // 100,000 triangles
    std::vector<float> vert;
    // Position and normal are interleaved, six floats or 24 bytes per vertex. The JSON's
    // byteStride of 24 and the normals' byteOffset of 12 depend on this order.
    for (size_t i = 0; i < m.pos.size(); ++i)
        for (double v : {m.pos[i].x, m.pos[i].y, m.pos[i].z, m.normals[i].x, m.normals[i].y, m.normals[i].z})
            vert.push_back(static_cast<float>(v));
    std::vector<uint32_t> idx;
    for (const Tri& t : m.tris) idx.insert(idx.end(), {uint32_t(t.a), uint32_t(t.b), uint32_t(t.c)});
    std::string bin = std::string(dir) + "/torus.bin";
    FILE* f = std::fopen(bin.c_str(), "wb");
    std::fwrite(vert.data(), 4, vert.size(), f);
    // The indices follow the vertices directly, so their view starts at byte vb. That is a
    // multiple of four, as 32-bit indices require.
    std::fwrite(idx.data(), 4, idx.size(), f);
    std::fclose(f);
    Vec3 lo, hi;
    // glTF requires min and max on the position accessor, hence the box.
    m.boundingbox(&lo, &hi);
    size_t vb = vert.size() * 4, ib = idx.size() * 4, nv = m.pos.size();
    char json[4096];
    // The arguments must keep the order of the placeholders: whole buffer, vertex view length,
    // index view offset, index view length, then the accessors' counts and bounds.
    std::snprintf(json, sizeof json,
                  "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                  "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,"
                  "\"NORMAL\":1},\"indices\":2}]}],"
                  "\"buffers\":[{\"uri\":\"torus.bin\",\"byteLength\":%zu}],"
                  "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":%zu,\"byteStride\":24},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}],"
                  "\"accessors\":[{\"bufferView\":0,\"byteOffset\":0,\"componentType\":5126,\"count\":%zu,"
                  "\"type\":\"VEC3\",\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]},"
                  "{\"bufferView\":0,\"byteOffset\":12,\"componentType\":5126,\"count\":%zu,\"type\":\"VEC3\"},"
                  "{\"bufferView\":1,\"byteOffset\":0,\"componentType\":5125,\"count\":%zu,\"type\":\"SCALAR\"}]}",
                  vb + ib, vb, vb, ib, nv, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, nv, idx.size());
    // The JSON names torus.bin without a folder, so the two files must stay side by side.
    path = std::string(dir) + "/torus.gltf";
    f = std::fopen(path.c_str(), "wb");
    std::fputs(json, f);
    std::fclose(f);
    return path;
}

void BM_ImportGltf100k(benchmark::State& state) {
    std::string path = writegltf();
    size_t tris = 0;
    for (auto _ : state) {
        ObjModel m = importmodel(path);
        // at(0) throws if the import yields no group, rather than reporting a time for an empty
        // model.
        tris = m.groups.at(0).mesh.tris.size();
        benchmark::DoNotOptimize(tris);
    }
    state.counters["triangles"] = static_cast<double>(tris);
}
BENCHMARK(BM_ImportGltf100k)->Unit(benchmark::kMillisecond);

void BM_BuildGltf100k(benchmark::State& state) {
    // Import, ordering and the records: kmx build's work bar the writes.
    std::string path = writegltf();
    ObjOptions o;
    o.up = 'z';
    CompileOptions co;
    co.progress = false;
    // The import sits inside the loop, so each iteration starts again from the file.
    for (auto _ : state) benchmark::DoNotOptimize(compilescene(scenefromobj(path, o), co).bytes());
}
// The count is fixed at three instead of being chosen by the library from the running time.
BENCHMARK(BM_BuildGltf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
