// Whole frames of the four sample scenes of the distribution (built into
// <build>/data by kmx build), each with its own camera and background, the
// panorama scenes with the default BGROUND.BMP:
//   BM_SampleFrame/<scene>/W/H   render(): list, background, every triangle
//   BM_SampleLoad/<scene>        readfile with its tables, as a scene switch does
// The camera orbits one step per frame as in saver mode, so every view
// order of the scene is met over a run. The pixels/s counter is the frame's.
#include <benchmark/benchmark.h>

#include <cstdlib>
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

namespace {

using namespace kmx;

const char* const kSamples[] = {"3D", "HEARTFG", "SPHEREF", "TORUSF"};

std::string datadir() { return std::string(KMX_BINARY_DIR) + "/data/"; }

std::vector<uint8_t> g_frame, g_trans;

void palette() {
    framebuf_halftone();
    Orientation = 1;
    iminv = 1;
}

bool loadsample(const std::string& name) {
    deletefilestruct();
    deleterenlstruct();
    openpath = datadir();
    mapsdir = datadir();
    sbackgroundbmp = datadir() + "BGROUND.BMP";
    std::string path = datadir() + name + ".KMX";
    return readfile(path.c_str()) == kReadOk;
}

void framebuffer(int w, int h) {
    g_frame.assign(size_t(w) * size_t(h), 0);
    g_trans.assign(size_t(w) * size_t(h), 0);
    framebuf_attach(w, h, g_frame.data(), g_trans.data());
    if (sbackground == 2)
        createbg();
    else
        calcmaxt();
}

void BM_SampleFrame(benchmark::State& state, const char* name) {
    palette();
    if (!loadsample(name)) {
        state.SkipWithError((std::string(name) + ": not read; build the kmx_data target").c_str());
        return;
    }
    framebuffer(int(state.range(0)), int(state.range(1)));
    if (CamRotRate == 0) CamRotRate = 1.5f;     // a scene standing still would time one view only
    for (auto _ : state) {
        rotatecam();
        render(nullptr);
        benchmark::DoNotOptimize(g_frame.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(picw) * pich * double(state.iterations()), benchmark::Counter::kIsRate);
    deletefilestruct();
    deleterenlstruct();
}

void BM_SampleLoad(benchmark::State& state, const char* name) {
    palette();
    for (auto _ : state) {
        bool ok = loadsample(name);
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError((std::string(name) + ": not read; build the kmx_data target").c_str());
            break;
        }
        deletefilestruct();
        state.ResumeTiming();
    }
}

int registered = [] {
    for (const char* s : kSamples) {
        benchmark::RegisterBenchmark((std::string("BM_SampleFrame/") + s).c_str(), BM_SampleFrame, s)
            ->Args({640, 480})
            ->Args({1920, 1080})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_SampleLoad/") + s).c_str(), BM_SampleLoad, s)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
