// Background and render-list costs at 1920 x 1080:
//   BM_CreateBg           preparing the panorama (resample + dither), once per scene
//   BM_BackgroundPanorama one frame of panorama, the heading turning each frame
//   BM_BackgroundSolid    one frame of dithered solid colour
//   BM_FrameMemcpy        a plain memcpy of the frame, the yardstick for the two above
//   BM_FrameMemcpyClear   the same plus clearing the transparency plane, which
//                         every background fill does as well: the floor of a panorama frame
//   BM_Rendlist/N         building, grouping and chaining N entries of a scene
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dib/framebuf.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace {

using namespace kmx;

std::vector<uint8_t> g_frame, g_trans, g_copy;

void bigframe() {
    constexpr int w = 1920, h = 1080;
    g_frame.assign(size_t(w) * h, 0);
    g_trans.assign(size_t(w) * h, 0);
    g_copy.assign(size_t(w) * h, 7);
    framebuf_attach(w, h, g_frame.data(), g_trans.data());
}

// A 1024 x 512 background (aspect 2: one copy of the bitmap per turn, the
// largest panorama, 7069 x 3534 at this size).
void backgroundbitmap() {
    if (bgmapraw) return;
    const int w = 1024, h = 512;
    BITMAPINFOHEADER* bi = DibCreate(24, w, h);
    uint8_t* p = DibPixels(bi);     // rows of 3072 bytes: no padding
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++, p += 3) p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
    bgmapraw = bi;
}

void BM_CreateBg(benchmark::State& state) {
    bigframe();
    backgroundbitmap();
    for (auto _ : state) {
        createbg();
        benchmark::DoNotOptimize(bgmap);
    }
    state.counters["bgx"] = bgx;
    state.counters["bgy"] = bgy;
}
BENCHMARK(BM_CreateBg)->Unit(benchmark::kMillisecond);

void BM_BackgroundPanorama(benchmark::State& state) {
    bigframe();
    backgroundbitmap();
    createbg();
    sbackground = 2;
    camx = camy = camz = 0;
    tarz = 1;
    float az = 0;
    for (auto _ : state) {
        tarx = 10 * std::cos(az), tary = 10 * std::sin(az);
        az += 0.01f;
        dobackground();
        benchmark::DoNotOptimize(g_frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * picw * pich);
}
BENCHMARK(BM_BackgroundPanorama)->Unit(benchmark::kMicrosecond);

void BM_BackgroundSolid(benchmark::State& state) {
    bigframe();
    sbackground = 0;
    bgred = 90, bggreen = 140, bgblue = 200;
    for (auto _ : state) {
        dobackground();
        benchmark::DoNotOptimize(g_frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * picw * pich);
}
BENCHMARK(BM_BackgroundSolid)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpy(benchmark::State& state) {
    bigframe();
    for (auto _ : state) {
        std::memcpy(g_frame.data(), g_copy.data(), g_frame.size());
        benchmark::DoNotOptimize(g_frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * picw * pich);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpyClear(benchmark::State& state) {
    bigframe();
    for (auto _ : state) {
        std::memset(transa, 0, g_trans.size());
        std::memcpy(g_frame.data(), g_copy.data(), g_frame.size());
        benchmark::DoNotOptimize(g_frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * picw * pich);
}
BENCHMARK(BM_FrameMemcpyClear)->Unit(benchmark::kMicrosecond);

// N small cubes on a grid in front of the start-up camera, all one class,
// so that grouping compares every pair.
void BM_Rendlist(benchmark::State& state) {
    const int n = int(state.range(0));
    deleterenlstruct();
    deletefilestruct();
    picw = 320, pich = 200;
    framebuf_derive();
    camx = 10, camy = camz = 0, tarx = tary = tarz = 0;
    auto* tex = pa_store<mem_object_header_s>(&objs, file_no_obj++);
    tex->type = kObjTexture;
    *pa_store_slot(&texs, 0) = tex;
    for (int i = 0; i < n; i++) {
        auto* o = pa_store<mem_object_header_s>(&objs, file_no_obj++);
        o->type = kObjGeometryF;
        mem_geometry_s& g = o->t.geometry;
        float x = -float(i % 7), y = float(i % 23) * 0.4f - 4.5f, z = float(i / 23 % 13) * 0.3f - 2;
        g.xmin = x - 0.2f, g.xmax = x + 0.2f, g.ymin = y - 0.2f, g.ymax = y + 0.2f;
        g.zmin = z - 0.2f, g.zmax = z + 0.2f;
        g.points = new vas{};
        g.triangles = new vas{};
        for (int k = 0; k < 32; k++) {
            g.ddh[k] = new vas{};
            pa_ddh_store(g.ddh[k], 0, 0);
            g.no_ddh[k] = 1;
        }
        *pa_store_slot(&geos, i) = o;
    }
    auto* inst = pa_store<mem_object_header_s>(&objs, file_no_obj++);
    inst->type = kObjInstance;
    inst->t.geom_instance.no_geom = n;
    inst->t.geom_instance.geoms = new vas{};
    inst->t.geom_instance.instances = new vas{};
    for (int i = 0; i < n; i++) pa_store<geom_instance_s>(inst->t.geom_instance.geoms, i)->geom_no = i;
    for (auto _ : state) {
        reapbase = nullptr;
        rendlist();
        benchmark::DoNotOptimize(reapbase);
    }
    state.counters["entries"] = renlent;
    deleterenlstruct();
    deletefilestruct();
}
BENCHMARK(BM_Rendlist)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
