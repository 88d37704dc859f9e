// Per-frame and per-vertex costs of the geometry maths: the view transform
// set-up, the projection, the shade rules and the wrapping texture mappings.
#include <benchmark/benchmark.h>

#include "dib/framebuf.h"
#include "render/math/math.h"

namespace {

using namespace kmx;

// Gives each benchmark here the same view through shared globals: the inputs are written first,
// then framebuf_derive, calct, calcvt and calcl bring the derived values up to date.
void referencecamera() {
    camx = 10, camy = -20, camz = 5;
    tarx = 1, tary = 2, tarz = 3;
    focl = 1.93f;
    picw = 320, pich = 200;
    framebuf_derive();
    calct();
    calcvt();
    calcl();
}

// The camera stays put, so each pass repeats the same work; framebuf_derive runs only in the
// untimed set-up.
void BM_FrameSetUp(benchmark::State& state) {
    referencecamera();
    for (auto _ : state) {
        calct();
        calcvt();
        calcl();
        benchmark::DoNotOptimize(whichddhv());
    }
}
BENCHMARK(BM_FrameSetUp);

void BM_Transfsc(benchmark::State& state) {
    referencecamera();
    float t = 0;
    for (auto _ : state) {
        ux = t, uy = 2, uz = 3;
        transfsc();
        benchmark::DoNotOptimize(sx);
        t += 0.001f;
    }
}
BENCHMARK(BM_Transfsc);

void BM_ShadeAndHighlight(benchmark::State& state) {
    referencecamera();
    mem_render_entry_s e{};
    e.hc31 = 1;
    float t = 0;
    for (auto _ : state) {
        const int sn = lightshade(0.1f, t, 0.9f);
        benchmark::DoNotOptimize(highlightlevel(sn, 0.1f, t, 0.9f, &e, 0.8f));
        t += 0.0001f;
        // Restarting after about 3000 steps holds the length of (0.1, t, 0.9) between about 0.91
        // and 0.95.
        if (t > 0.3f) t = 0;
    }
}
BENCHMARK(BM_ShadeAndHighlight);

void BM_SphericalVertex(benchmark::State& state) {
    referencecamera();
    mem_render_entry_s e{};
    e.rc11 = 1, e.tc21 = 1, e.zc31 = 1;
    // Done once before the loop, so its cost is not in the per-vertex time.
    txwrap_setup();
    float t = 0;
    int s = 0, r = 0;
    for (auto _ : state) {
        txspherical(&e, 1, t, 0.5f, &s, &r);
        // The sum uses both outputs, so the compiler can drop neither.
        benchmark::DoNotOptimize(s + r);
        t += 0.001f;
    }
}
BENCHMARK(BM_SphericalVertex);

void BM_ReflectionVertex(benchmark::State& state) {
    referencecamera();
    txwrap_setup();
    float t = 0;
    int s = 0, r = 0;
    for (auto _ : state) {
        // (0.3, 0.4, 0.866) has unit length: 0.09 + 0.16 + 0.75 = 1.
        txreflection(1, t, 0.5f, 0.3f, 0.4f, 0.866f, &s, &r);
        benchmark::DoNotOptimize(s + r);
        t += 0.001f;
    }
}
BENCHMARK(BM_ReflectionVertex);

}  // namespace
