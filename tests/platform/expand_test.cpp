// The desktop's conversion of palette indices to 32-bit pixels against the
// plain lookup: every pair of neighbouring indices, every length and start
// of a run, and a palette that changes between runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/expand.h"

namespace kmx::plat {
namespace {

std::vector<uint32_t> plain(const std::vector<uint8_t>& src, const uint32_t* values) {
    std::vector<uint32_t> out(src.size());
    for (size_t i = 0; i < src.size(); i++) out[i] = values[src[i]];
    return out;
}

TEST(PixelExpander, MatchesThePlainLookup) {
    std::mt19937 rng(7);
    uint32_t values[256];
    for (uint32_t& v : values) v = rng();
    PixelExpander e;
    e.set(values);

    // Every ordered pair of indices, at both phases of the pair lookups.
    std::vector<uint8_t> pairs;
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) pairs.push_back(uint8_t(a)), pairs.push_back(uint8_t(b));
    for (int phase = 0; phase < 2; phase++) {
        std::vector<uint8_t> src(pairs.begin() + phase, pairs.end());
        std::vector<uint32_t> got(src.size());
        e.expand(src.data(), got.data(), int(src.size()));
        EXPECT_EQ(got, plain(src, values)) << "phase " << phase;
    }

    // Short runs at every start within 8 bytes; nothing past the run is written.
    std::vector<uint8_t> src(64);
    for (uint8_t& b : src) b = uint8_t(rng());
    for (int start = 0; start < 8; start++)
        for (int n = 0; n <= 40; n++) {
            std::vector<uint32_t> got(48, 0xDEADBEEFu);
            e.expand(src.data() + start, got.data() + 1, n);
            std::vector<uint8_t> run(src.begin() + start, src.begin() + start + n);
            std::vector<uint32_t> want = plain(run, values);
            want.insert(want.begin(), 0xDEADBEEFu);
            want.resize(48, 0xDEADBEEFu);
            EXPECT_EQ(got, want) << "start " << start << " length " << n;
        }

    // A new palette takes effect; the same one again keeps the tables.
    for (int round = 0; round < 3; round++) {
        const uint8_t changed = uint8_t(rng());
        values[changed] = rng();
        e.set(values);
        std::vector<uint8_t> frame(1920 + 5);
        for (uint8_t& b : frame) b = uint8_t(rng());
        frame[0] = frame[1] = frame[1924] = changed;
        std::vector<uint32_t> got(frame.size());
        e.expand(frame.data(), got.data(), int(frame.size()));
        EXPECT_EQ(got, plain(frame, values)) << "round " << round;
    }
}

}  // namespace
}  // namespace kmx::plat
