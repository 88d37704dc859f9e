// Saver mode as the shell runs it, on the headless backend: the playlist of
// the four sample scenes, the frame timer at 18 frames per second, every tick
// through the window procedure (camera step, render, presentation to the
// screen block, bounce, zoom and light), time moved on by the tick interval.
//
//   BM_SaverTick/<scene>/W/H  one frame tick of one entry, full screen (mode 6), no zoom,
//                             on a W x H screen. core% is the share of one core
//                             the saver needs at 18 frames per second (CPU time
//                             per tick x 18); allocs/tick counts malloc calls.
//                             Ticks back to back: the frame's memory stays in
//                             the caches.
//   BM_SaverPaced/<scene>/W/H the same, one tick per 55 ms of real time as the
//                             saver runs (180 ticks): between frames the caches
//                             serve other programs and the core idles, which
//                             costs a tick about twice its unpaced time on a
//                             busy machine. Only the ticks' own CPU time counts.
//   BM_SaverHour              one simulated hour at 18 frames per second, the
//                             four samples in sequence, a scene switch every
//                             minute, 640 x 480 bouncing on a 1920 x 1080 screen.
//                             Counters: malloc calls in the first frame after
//                             each switch (the render list's entries for the new
//                             scene) and in every other frame; resident set and
//                             heap in use (kB) when the first scene is loaded for
//                             the second time and for the last time, resident
//                             set at the start and the end; core% over the hour.
//
// The counts come from the malloc family of this benchmark program, which
// forwards to the C library's own and counts each call.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "scene/model.h"
#include "saver_run.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<unsigned long> g_allocs{0};
}

extern "C" {
void* malloc(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}

namespace {

using namespace kmx;
using namespace kmx::bench;
namespace pt = plat::testing;

double cpuseconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

long rsskb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void saver_tick(benchmark::State& state, const char* scene, bool paced) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // Full screen, a long entry, the scene's own camera and light, no zoom: the
    // scene stays at the size its camera frames it, the costliest part of a swing.
    std::string pm = "6," + std::to_string(w) + "," + std::to_string(h) + ",100,1,1,0,0,0,0,0,0,0";
    Saver s(entryline(0, scene, pm), 1, w, h);
    if (!s.ok()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    for (int i = 0; i < 3; i++) s.tick();     // the switch, the rebuild, a first frame
    if (!file_no_obj) {
        state.SkipWithError((std::string(scene) + ": not loaded; build the kmx_data target").c_str());
        return;
    }
    unsigned long allocs = 0, frames = 0;
    double cpu = 0.0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (paced) {
            next += std::chrono::milliseconds(kTickMs);
            std::this_thread::sleep_until(next);
        }
        unsigned long a0 = g_allocs.load();
        const double t0 = cpuseconds();
        const bool frame = s.tick();
        cpu += cpuseconds() - t0;
        if (frame) {
            allocs += g_allocs.load() - a0;
            frames++;
        }
    }
    cpu /= double(state.iterations());
    state.counters["core%"] = cpu * kFps * 100.0;
    state.counters["allocs/tick"] = frames ? double(allocs) / double(frames) : 0.0;
}

void BM_SaverTick(benchmark::State& state, const char* scene) { saver_tick(state, scene, false); }
void BM_SaverPaced(benchmark::State& state, const char* scene) { saver_tick(state, scene, true); }

void BM_SaverHour(benchmark::State& state) {
    const char* scenes[] = {"3D", "HEARTFG", "SPHEREF", "TORUSF"};
    std::string entries;
    for (int i = 0; i < 4; i++)
        entries += entryline(i, scenes[i], "2,640,480,1,0,3,1,0,10,0,270,10,45");
    for (auto _ : state) {
        Saver s(entries, 4, 1920, 1080);
        if (!s.ok()) {
            state.SkipWithError("the saver did not start");
            return;
        }
        const long ticks = 3600L * kFps;
        // Frame ticks are split into the first frame after a switch, where the
        // render list takes its entries for the new scene (allocated on first
        // need and reused from then on), and every later one.
        unsigned long first_allocs = 0, steady_allocs = 0, frame_ticks = 0, switches = 0;
        long rss_start = 0, rss_round = 0, rss_last = 0;
        size_t heap_round = 0, heap_last = 0;
        bool first = false;
        double c0 = cpuseconds();
        for (long t = 0; t < ticks; t++) {
            unsigned long a0 = g_allocs.load();
            bool frame = s.tick();
            if (frame) {
                (first ? first_allocs : steady_allocs) += g_allocs.load() - a0;
                first = false;
                frame_ticks++;
                if (!rss_start) rss_start = rsskb();
            } else {
                switches++;
                first = true;
                // Switches 5, 9, ... load the first scene again: the same point
                // of the cycle, so the heap in use should be the same there.
                if (switches % 4 == 1 && switches > 1) {
                    size_t heap = mallinfo2().uordblks;
                    if (switches == 5) rss_round = rsskb(), heap_round = heap;
                    rss_last = rsskb(), heap_last = heap;
                }
            }
            if (!s.ok()) {
                state.SkipWithError("the saver ended");
                return;
            }
        }
        double cpu = cpuseconds() - c0;
        state.counters["frame_ticks"] = double(frame_ticks);
        state.counters["switches"] = double(switches);
        state.counters["first_frame_allocs"] = double(first_allocs);
        state.counters["frame_allocs"] = double(steady_allocs);
        state.counters["rss_start_kB"] = double(rss_start);
        state.counters["rss_round_kB"] = double(rss_round);
        state.counters["rss_last_kB"] = double(rss_last);
        state.counters["rss_end_kB"] = double(rsskb());
        state.counters["heap_round_kB"] = double(heap_round) / 1024.0;
        state.counters["heap_last_kB"] = double(heap_last) / 1024.0;
        state.counters["core%"] = cpu / 3600.0 * 100.0;
    }
}

int registered = [] {
    for (const char* s : {"3D", "HEARTFG", "SPHEREF", "TORUSF"})
        benchmark::RegisterBenchmark((std::string("BM_SaverTick/") + s).c_str(), BM_SaverTick, s)
            ->Args({1920, 1080})
            ->Unit(benchmark::kMillisecond);
    for (const char* s : {"3D", "HEARTFG", "SPHEREF", "TORUSF"})
        benchmark::RegisterBenchmark((std::string("BM_SaverPaced/") + s).c_str(), BM_SaverPaced, s)
            ->Args({1920, 1080})
            ->Iterations(180)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaverHour", BM_SaverHour)->Iterations(1)->Unit(benchmark::kSecond);
    return 0;
}();

}  // namespace
