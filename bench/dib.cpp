// Bitmap loading and the halftone dither.
//
//   DibOpenMemory/24bit     a 1024 x 1024 24-bit BMP as stored (a map or background)
//   DibOpenMemory/8bit      the same size with a palette, converted to 24 bits
//   DibDither/1920x1080     one full-HD frame of varied colours dithered to indices
#include <benchmark/benchmark.h>

#include <vector>

#include "dib/httables.h"
#include "dib/utils.h"
#include "tests/dib/bmp_writer.h"

namespace {

using namespace kmx;

// The contents depend only on the arguments, so each run measures the same file.
std::vector<uint8_t> make_bmp(uint16_t bits, int side) {
    test::BmpFile f;
    f.bits = bits, f.width = side, f.height = side;
    // Only the 8-bit file has a palette, four bytes per entry. The products wrap at 256: entry 100
    // becomes 100, 44, 188, 0.
    if (bits == 8)
        for (int i = 0; i < 256; i++) f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0});
    // BMP rows are padded to a multiple of four bytes. At 24 bits a side of 5 needs 15 bytes and
    // gets (120 + 31) / 32 * 4 = 16; a side of 1024 gives 3072, with no padding.
    size_t row = size_t((bits * side + 31) / 32 * 4);
    f.pixels.resize(row * side);
    for (size_t i = 0; i < f.pixels.size(); i++) f.pixels[i] = uint8_t(i * 2654435761u >> 24);
    return test::write_bmp(f);
}

void DibOpenMemory_(benchmark::State& state, uint16_t bits) {
    std::vector<uint8_t> file = make_bmp(bits, 1024);
    for (auto _ : state) {
        BITMAPINFOHEADER* bi = DibOpenMemory(file.data(), file.size(), "bench.bmp");
        if (!bi) state.SkipWithError(DibLastError().c_str());
        benchmark::DoNotOptimize(bi);
        // Freed inside the loop, so the time includes the release and memory does not grow with
        // the iterations.
        DibFree(bi);
    }
    // The rate counts file bytes read, not converted pixels, so the two depths are not directly
    // comparable by it.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK_CAPTURE(DibOpenMemory_, 24bit, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DibOpenMemory_, 8bit, 8)->Unit(benchmark::kMillisecond);

void DibDither_(benchmark::State& state) {
    const int w = 1920, h = 1080;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((x ^ y) & 255);
        }
    std::vector<uint8_t> frame(size_t(w) * h);
    for (auto _ : state) {
        for (int y = 0; y < h; y++) {
            const uint8_t* s = &rgb[size_t(y) * w * 3];
            uint8_t* d = &frame[size_t(y) * w];
            // The pixel's position goes in with its colour, because the dither varies with x and
            // y.
            for (int x = 0; x < w; x++, s += 3) d[x] = DibDither(s[0], s[1], s[2], x, y);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(DibDither_)->Name("DibDither/1920x1080")->Unit(benchmark::kMillisecond);

}  // namespace
