// Scene load: readfile of a 20,000-triangle scene with three textured
// materials (planar, spherical, cylindrical, 256 x 256 maps), every view
// order full, shading tables included. Release is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"
#include "scene/writer.h"

namespace {

// Writes an uncompressed 24-bit BMP: a 54-byte header, then h rows of blue, green, red bytes. The
// buffer starts zeroed, so header fields not set here stay 0.
void writebmp(const std::string& path, int w, int h) {
    // Rows are padded to a multiple of 4 bytes: w = 5 gives 15 bytes, stored as 16; w = 256 gives
    // 768, no padding.
    const int rs = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + static_cast<size_t>(rs) * h);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54), put32(14, 40), put32(18, w), put32(22, h);
    b[26] = 1, b[28] = 24;
    for (size_t i = 54; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 7);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A grid of n x n quads (2 n^2 triangles) with vertex normals.
kmx::GeometryRecord grid(int no, int n, int texture) {
    kmx::GeometryRecord g;
    g.tag = 0;
    g.geom_no = no;
    g.texture = texture;
    // Both bounds are inclusive, since n quads need n + 1 points a side: n = 58 gives 59 x 59 =
    // 3481 points.
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++) g.points.push_back({float(x), float(y), float(no), 0, 0, 1});
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Point rows are n + 1 long. With n = 58, x = 0, y = 1, a is 59 and the quad splits
            // into 59, 60, 119 and 59, 119, 118, both wound the same way.
            int a = y * (n + 1) + x;
            g.triangles.push_back({a, a + 1, a + n + 2});
            g.triangles.push_back({a, a + n + 2, a + n + 1});
        }
    g.identityorders();
    g.computebounds();
    return g;
}

void BM_SceneLoad20k(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "kmx_bench_scene";
    fs::create_directories(dir);
    kmx::SceneWriter w;
    kmx::InstanceRecord in;
    in.inst_no = 1;
    int tris = 0;
    // The number k ties each map, texture and geometry together.
    for (int k = 0; k < 3; k++) {
        std::string map = "map" + std::to_string(k) + ".bmp";
        writebmp((dir / map).string(), 256, 256);
        w.add(kmx::MapRecord{map, k});
        kmx::TextureRecord t;
        t.texture_no = k;
        t.map_type = k + 1;
        t.map_no = k;
        t.brilliance = 0.3f, t.highlights = 0.5f;
        w.add(t);
        kmx::GeometryRecord g = grid(k, 58, k);   // 3 x 6728 triangles
        // Counted before the move below empties g.
        tris += static_cast<int>(g.triangles.size());
        in.geoms.push_back(k);
        w.add(std::move(g));
    }
    w.add(in);
    const std::string file = (dir / "bench.kmx").string();
    w.save(file);
    // The map records hold bare file names, so the directory is given here, with its closing
    // slash.
    kmx::openpath = dir.string() + "/";
    for (auto _ : state) {
        if (kmx::readfile(file.c_str()) != kmx::kReadOk) {
            state.SkipWithError(kmx::readerrorline().c_str());
            // Leaving by break, not return, still removes the directory below.
            break;
        }
        state.PauseTiming();
        kmx::deletefilestruct();
        state.ResumeTiming();
    }
    state.counters["triangles"] = tris;
    fs::remove_all(dir);
}
BENCHMARK(BM_SceneLoad20k)->Unit(benchmark::kMillisecond);

}  // namespace
