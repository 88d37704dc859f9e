// Rasterizer family: pixels per second for each member on large and small
// triangles in a 1920 x 1080 frame, and memset over the same spans as the
// yardstick for f08000's copy path.
//
//   raster/<member>/large   one triangle of about 0.9 million pixels
//   raster/<member>/small   2000 triangles of about 30 pixels each
//   raster/<member>/.../folded  s08011 and f08011 with the material's folded
//                           colours (transparent_table), as the frame
//                           renderer draws them; without: per pixel
//   raster/<member>/.../unlit   s08011 and f08011 on the same triangles
//                           without highlight (most of a transparent
//                           sample's pixels), per pixel and folded
//   raster/<member>/.../avx512  f08100, f08110, a08100 and s08100 with their
//                           long spans by the vector path (widespan.h)
//   raster/<member>/large/cold[/avx512]  the texture members with the caches
//                           swept before every pass (64 MiB written,
//                           untimed), as the saver's frames find them
//   raster/memset/large     memset of the large triangle's spans
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dib/framebuf.h"
#include "render/raster/raster.h"
#include "render/raster/widespan.h"

namespace kmx {
namespace {

struct Vtx {
    int x, y, n, h, tx, ty;
};
struct Tri {
    Vtx v[3];
};

// A frame, tables and a 256 x 256 texture map set up once for every case.
struct Scene {
    static constexpr int kW = 1920, kH = 1080, kMap = 256;
    std::vector<uint8_t> pix = std::vector<uint8_t>(size_t(kW) * kH, 0);
    std::vector<uint8_t> marks = std::vector<uint8_t>(size_t(kW) * kH, 0);
    std::unique_ptr<litea> lt = std::make_unique<litea>(), tr = std::make_unique<litea>();
    std::unique_ptr<hilitea> ht = std::make_unique<hilitea>();
    std::unique_ptr<textia> ti = std::make_unique<textia>();
    std::unique_ptr<texta> ta = std::make_unique<texta>();
    std::vector<uint8_t> map = std::vector<uint8_t>(size_t(kMap) * kMap * 3);
    Tri large, large_unlit;
    std::vector<Tri> small, small_unlit;
    int64_t large_pixels = 0, small_pixels = 0;
    std::vector<int> span_l, span_r;    // the large triangle's spans, by row
    std::unique_ptr<transparent_table> folded = std::make_unique<transparent_table>();

    Scene() {
        for (int n = 0; n < 256; n++)
            for (int c = 0; c < 256; c++) {
                lt->lti[n][c] = uint8_t(c * n / 255);
                tr->lti[n][c] = uint8_t((c + n) / 2);
            }
        for (int h = 0; h < 32; h++)
            for (int v = 0; v < 256; v++) ht->hli[h][v] = v + (255 - v) * h / 31;
        for (size_t i = 0; i < map.size(); i++) map[i] = uint8_t(i * 2654435761u >> 24);
        for (int u = 0; u < 16384; u++) {
            ti->api[u] = 3 * (u * kMap / 16384);
            ta->ap[u] = map.data() + 3 * kMap * (u * kMap / 16384);
        }
        framebuf_halftone();
        large = {{{40, 20, 30, 0, 0, 0}, {1880, 200, 250, 31, 16383, 2000}, {300, 1060, 120, 10, 3000, 16383}}};
        std::mt19937 rng(7);
        for (int i = 0; i < 2000; i++) {
            int x = int(rng() % (kW - 12)), y = int(rng() % (kH - 12));
            Tri t;
            for (Vtx& v : t.v)
                v = {x + int(rng() % 11), y + int(rng() % 11), int(rng() % 256), int(rng() % 32),
                     int(rng() % 16384), int(rng() % 16384)};
            small.push_back(t);
        }
        large_unlit = large;
        for (Vtx& v : large_unlit.v) v.h = 0;
        small_unlit = small;
        for (Tri& t : small_unlit)
            for (Vtx& v : t.v) v.h = 0;
        install();
        transparent_fill(folded.get(), ptr, ptg, ptb, pth, 1);
        // Pixel counts from the coverage of f08000 (all members share it).
        large_pixels = coverage(large, true);
        for (const Tri& t : small) small_pixels += coverage(t, false);
    }
    void install() {
        framebuf_attach(kW, kH, pix.data(), marks.data());
        pred = 200; pgreen = 120; pblue = 60;
        ptl = lt.get(); pth = ht.get();
        ptr = ptg = ptb = tr.get();
        pti = ti.get(); pta = ta.get();
        attf = 1;
    }
    static void set(const Tri& t) {
        x1 = t.v[0].x; y1 = t.v[0].y; n1 = t.v[0].n; h1 = t.v[0].h; tx1 = t.v[0].tx; ty1 = t.v[0].ty;
        x2 = t.v[1].x; y2 = t.v[1].y; n2 = t.v[1].n; h2 = t.v[1].h; tx2 = t.v[1].tx; ty2 = t.v[1].ty;
        x3 = t.v[2].x; y3 = t.v[2].y; n3 = t.v[2].n; h3 = t.v[2].h; tx3 = t.v[2].tx; ty3 = t.v[2].ty;
    }
    int64_t coverage(const Tri& t, bool keep_spans) {
        std::memset(pix.data(), 7, pix.size());     // a byte the dither never writes
        set(t);
        f08000();
        int64_t n = 0;
        if (keep_spans) { span_l.assign(kH, -1); span_r.assign(kH, -1); }
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                if (pix[size_t(y) * kW + x] != 7) {
                    n++;
                    if (keep_spans) {
                        if (span_l[y] < 0) span_l[y] = x;
                        span_r[y] = x;
                    }
                }
        return n;
    }
};

Scene& scene() {
    static Scene s;
    s.install();
    return s;
}

std::vector<uint8_t>& sweep() {
    static std::vector<uint8_t> b(size_t(64) << 20);
    return b;
}

void run_member(benchmark::State& state, rasterizer_fn fn, bool large, bool folded = false,
                bool unlit = false, bool cold = false) {
    Scene& s = scene();
    const Tri& big = unlit ? s.large_unlit : s.large;
    const std::vector<Tri>& many = unlit ? s.small_unlit : s.small;
    ptt = folded ? s.folded.get() : nullptr;
    unsigned mark = 0;
    for (auto _ : state) {
        // A fresh mark per pass, so transparent members blend every pixel.
        trctr = uint8_t(mark++ % 255 + 1);
        if (cold) {
            state.PauseTiming();
            std::vector<uint8_t>& b = sweep();
            std::memset(b.data(), int(mark & 255), b.size());
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        if (large) {
            Scene::set(big);
            fn();
        } else {
            for (const Tri& t : many) {
                Scene::set(t);
                fn();
            }
        }
        benchmark::ClobberMemory();
    }
    ptt = nullptr;
    int64_t px = large ? s.large_pixels : s.small_pixels;
    state.counters["pixels/s"] = benchmark::Counter(double(px), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pixels"] = double(px);
}

void memset_large(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        for (int y = 0; y < Scene::kH; y++)
            if (s.span_l[y] >= 0)
                std::memset(yaddar[y] + s.span_l[y], 0x55, size_t(s.span_r[y] - s.span_l[y] + 1));
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(s.large_pixels), benchmark::Counter::kIsIterationInvariantRate);
}

struct Entry {
    const char* name;
    rasterizer_fn fn;
};
const Entry kMembers[] = {
    {"f08000", f08000}, {"s08000", s08000}, {"s08010", s08010}, {"s08011", s08011},
    {"f08011", f08011}, {"f08100", f08100}, {"f08110", f08110}, {"a08100", a08100},
    {"s08100", s08100}, {"s08110", s08110},
};

// run_member with the long spans by the vector path, where the processor has it.
void run_avx512(benchmark::State& state, rasterizer_fn fn, bool large, bool cold) {
    if (!scan::span_path_available(scan::SpanPath::Avx512)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const scan::SpanPath was = scan::span_path();
    scan::use_span_path(scan::SpanPath::Avx512);
    run_member(state, fn, large, false, false, cold);
    scan::use_span_path(was);
}

int register_all() {
    for (const Entry& e : kMembers) {
        benchmark::RegisterBenchmark((std::string("raster/") + e.name + "/large").c_str(),
                                     [fn = e.fn](benchmark::State& st) { run_member(st, fn, true); });
        benchmark::RegisterBenchmark((std::string("raster/") + e.name + "/small").c_str(),
                                     [fn = e.fn](benchmark::State& st) { run_member(st, fn, false); });
    }
    for (const Entry& e : {Entry{"s08011", s08011}, Entry{"f08011", f08011}})
        for (bool large : {true, false})
            for (int variant = 0; variant < 3; variant++) {
                const bool folded = variant != 1, unlit = variant != 0;
                const std::string name = std::string("raster/") + e.name + (large ? "/large" : "/small") +
                                         (folded ? "/folded" : "") + (unlit ? "/unlit" : "");
                benchmark::RegisterBenchmark(name.c_str(), [fn = e.fn, large, folded, unlit](benchmark::State& st) {
                    run_member(st, fn, large, folded, unlit);
                });
            }
    // The texture members' long spans by the vector path (render/raster/widespan.h), where the
    // processor has it; the cases above draw by the default path.
    for (const Entry& e : {Entry{"f08100", f08100}, Entry{"f08110", f08110}, Entry{"a08100", a08100},
                           Entry{"s08100", s08100}})
        for (bool large : {true, false}) {
            const std::string name = std::string("raster/") + e.name + (large ? "/large" : "/small") + "/avx512";
            benchmark::RegisterBenchmark(name.c_str(), [fn = e.fn, large](benchmark::State& st) {
                run_avx512(st, fn, large, false);
            });
        }
    // Cold: the frame, the map, its tables and the member's own tables all
    // fetched again in every pass.
    for (const Entry& e : {Entry{"f08100", f08100}, Entry{"f08110", f08110}, Entry{"a08100", a08100},
                           Entry{"s08100", s08100}, Entry{"s08110", s08110}}) {
        benchmark::RegisterBenchmark((std::string("raster/") + e.name + "/large/cold").c_str(),
                                     [fn = e.fn](benchmark::State& st) { run_member(st, fn, true, false, false, true); });
        if (e.fn == s08110) continue;
        benchmark::RegisterBenchmark((std::string("raster/") + e.name + "/large/cold/avx512").c_str(),
                                     [fn = e.fn](benchmark::State& st) { run_avx512(st, fn, true, true); });
    }
    benchmark::RegisterBenchmark("raster/memset/large", memset_large);
    return 0;
}
const int registered = register_all();

}  // namespace
}  // namespace kmx
