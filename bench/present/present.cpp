// The desktop's presentation of saver frames, alone: frames recorded from
// saver mode on the headless backend (the four samples full screen, 40
// frames each after the first), replayed on the SDL backend with SDL's
// memory-only video driver (no display needed). Per frame, untimed: the
// recorded picture is written into the frame surface, as the renderer
// would leave it; timed: copy_to_window and present, the whole path from
// the frame buffer to the window surface.
//
//   BM_Present/<scene>/W/H   ms per frame; changed% is the share of the
//                            window's 64-column chunks that differ from the
//                            frame before (what the present must expand).
//   BM_Expand/<path>         one 1920 x 1080 frame of 3D through one
//                            expansion path of PixelExpander (ns per pixel).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../saver_run.h"
#include "dib/framebuf.h"
#include "platform/expand.h"
#include "platform/platform.h"

namespace {

using namespace kmx;
using namespace kmx::bench;

struct Recording {
    int width = 0, height = 0;          // the screen
    int picw = 0, pich = 0, orientation = 1, x = 0, y = 0;
    std::vector<std::vector<uint8_t>> frames;
    plat::Colour palette[plat::kPaletteSize] = {};
    double changed = 0.0;               // share of chunks that differ from the frame before
};

const Recording& record(const std::string& scene, int w, int h) {
    static std::map<std::string, Recording> done;
    const std::string key = scene + "/" + std::to_string(w) + "x" + std::to_string(h);
    auto it = done.find(key);
    if (it != done.end()) return it->second;
    Recording& r = done[key];
    const std::string pm = "6," + std::to_string(w) + "," + std::to_string(h) + ",100,1,1,0,0,0,0,0,0,0";
    Saver s(entryline(0, scene, pm), 1, w, h);
    if (!s.ok()) return r;
    for (int i = 0; i < 3; i++) s.tick();
    if (!file_no_obj || !hdcImage) return r;
    r.width = w, r.height = h;
    r.picw = picw, r.pich = pich, r.orientation = plat::surface_orientation(hdcImage);
    r.x = currpx, r.y = currpy;
    const size_t n = size_t(plat::surface_width(hdcImage)) * size_t(plat::surface_height(hdcImage));
    long diff = 0, all = 0;
    for (int f = 0; f < 41; f++) {
        s.tick();
        const uint8_t* p = plat::surface_pixels(hdcImage);
        r.frames.emplace_back(p, p + n);
        if (f == 0) continue;
        const std::vector<uint8_t>& a = r.frames[size_t(f) - 1];
        const std::vector<uint8_t>& b = r.frames[size_t(f)];
        const int sw = plat::surface_width(hdcImage);
        for (size_t row = 0; row < n / size_t(sw); row++)
            for (int c = 0; c < sw; c += 64, all++)
                diff += std::memcmp(&a[row * sw + c], &b[row * sw + c], size_t(std::min(64, sw - c))) != 0;
    }
    r.changed = all ? 100.0 * double(diff) / double(all) : 0.0;
    plat::system_palette(r.palette);
    return r;
}

void BM_Present(benchmark::State& state, const char* scene) {
    const Recording& r = record(scene, int(state.range(0)), int(state.range(1)));
    if (r.frames.empty()) {
        state.SkipWithError((std::string(scene) + ": not recorded; build the kmx_data target").c_str());
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::start(plat::Backend::Desktop)) {
        state.SkipWithError("no SDL backend");
        return;
    }
    plat::register_class({"present", plat::default_procedure, ""});
    plat::Window* w = plat::create_window("present", "", 0, 0, r.width, r.height);
    plat::Palette* pal = plat::create_palette(r.palette);
    plat::Surface* s = plat::create_surface(r.picw, r.pich, r.orientation);
    if (!w || !pal || !s) {
        plat::shutdown();
        state.SkipWithError("no window");
        return;
    }
    plat::realise_palette(pal, w);
    size_t f = 0;
    const size_t n = r.frames[0].size();
    for (auto _ : state) {
        std::memcpy(plat::surface_pixels(s), r.frames[f].data(), n);
        f = (f + 1) % r.frames.size();
        const auto t0 = std::chrono::steady_clock::now();
        plat::copy_to_window(w, s, r.x, r.y, r.picw, r.pich);
        plat::present(w);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["changed%"] = r.changed;
    plat::shutdown();
    unsetenv("SDL_VIDEODRIVER");
}

void BM_Expand(benchmark::State& state, plat::ExpandPath path) {
    if (!plat::PixelExpander::available(path)) {
        state.SkipWithError("this machine has no such instructions");
        return;
    }
    const Recording& r = record("3D", 1920, 1080);
    if (r.frames.empty()) {
        state.SkipWithError("3D: not recorded; build the kmx_data target");
        return;
    }
    uint32_t values[plat::kPaletteSize];
    for (int i = 0; i < plat::kPaletteSize; i++)
        values[i] = uint32_t(r.palette[i].red) << 16 | uint32_t(r.palette[i].green) << 8 | r.palette[i].blue;
    plat::PixelExpander e(path);
    e.set(values);
    const std::vector<uint8_t>& src = r.frames[0];
    std::vector<uint32_t> dst(src.size());
    for (auto _ : state) {
        e.expand(src.data(), dst.data(), int(src.size()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/pixel"] =
        benchmark::Counter(double(src.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int registered = [] {
    for (const char* s : {"3D", "HEARTFG", "SPHEREF", "TORUSF"})
        benchmark::RegisterBenchmark((std::string("BM_Present/") + s).c_str(), BM_Present, s)
            ->Args({1920, 1080})
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (auto [name, path] : {std::pair{"portable", plat::ExpandPath::Portable},
                              std::pair{"avx512vbmi", plat::ExpandPath::Avx512Vbmi}})
        benchmark::RegisterBenchmark((std::string("BM_Expand/") + name).c_str(), BM_Expand, path)
            ->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
