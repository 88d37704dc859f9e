// Whole frames of a smooth textured scene (a sphere of 20,000 triangles with
// vertex normals, a planar checker map and a highlight) on a solid
// background:
//   BM_Frame/W/H          render(): list, background, every triangle
//   BM_FrameListAndBg/W/H rendlist and dobackground alone: the part of a
//                         frame that does not depend on the triangles
// The scene is written to <tmp>/kmx-bench-frame/sphere20k.kmx (with its map)
// so that "kmx render --bench" can time the same frames.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dib/framebuf.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/settings.h"
#include "../tests/tools/render_scenes.h"

namespace {

using namespace kmx;

std::vector<uint8_t> g_frame, g_trans;

std::string benchscene() {
    static std::string path;
    if (!path.empty()) return path;
    std::string dir = (std::filesystem::temp_directory_path() / "kmx-bench-frame").string();
    std::filesystem::create_directories(dir);
    test::writebytes(dir + "/checker.bmp", test::checkerbmp());
    SceneWriter w;
    w.add(test::maprecord(1, "checker.bmp"));
    TextureRecord m = test::mapped(test::material(1, 220, 200, 180), 1, 1);
    m.x = -1, m.y = -1, m.xscale = 2, m.yscale = 2;
    m.x_freq = 4, m.y_freq = 4;
    m.highlight = 0.9f;
    m.highlights = 0.6f;
    w.add(m);
    w.add(test::sphere(1, 1, 0, 0, 0, 0, 1.0f, 100, 100));   // 20,000 triangles
    w.add(test::instance(1, {1}));
    CameraRecord cam = test::camera(3.2f, -0.6f, 0.8f);
    cam.CamRotRate = 3;
    w.add(cam);
    w.add(test::light(0.7f, -0.4f));
    w.add(test::settings(0, 30, 40, 70));
    path = dir + "/sphere20k.kmx";
    w.save(path);
    return path;
}

bool setup(int w, int h) {
    deletefilestruct();
    deleterenlstruct();
    std::string path = benchscene();
    openpath = std::filesystem::path(path).parent_path().string() + "/";
    if (readfile(path.c_str()) != kReadOk) return false;
    framebuf_halftone();
    g_frame.assign(size_t(w) * size_t(h), 0);
    g_trans.assign(size_t(w) * size_t(h), 0);
    framebuf_attach(w, h, g_frame.data(), g_trans.data());
    calcmaxt();
    return true;
}

void BM_Frame(benchmark::State& state) {
    if (!setup(int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("scene not read");
        return;
    }
    for (auto _ : state) {
        rotatecam();                    // a fresh view each frame, as in saver mode
        render(nullptr);
        benchmark::DoNotOptimize(g_frame.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(picw) * pich * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_FrameListAndBg(benchmark::State& state) {
    if (!setup(int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("scene not read");
        return;
    }
    for (auto _ : state) {
        rotatecam();
        reapbase = nullptr;
        rendlist();
        dobackground();
        benchmark::DoNotOptimize(g_frame.data());
    }
}
BENCHMARK(BM_FrameListAndBg)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
