// The desktop's conversion of palette indices to 32-bit pixels against the
// plain lookup, by every path this processor has: every index at every
// position of a step, every pair of neighbouring indices, every length and
// start of a run (nothing past it written), and a palette that changes
// between runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/expand.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kmx::plat {
namespace {

std::vector<uint32_t> plain(const std::vector<uint8_t>& src, const uint32_t* values) {
    std::vector<uint32_t> out(src.size());
    for (size_t i = 0; i < src.size(); i++) out[i] = values[src[i]];
    return out;
}

const char* name(ExpandPath p) { return p == ExpandPath::Portable ? "portable" : "avx512vbmi"; }

class PixelExpanderPaths : public ::testing::TestWithParam<ExpandPath> {
protected:
    void SetUp() override {
        if (!PixelExpander::available(GetParam())) GTEST_SKIP() << name(GetParam()) << ": not on this processor";
    }
};

TEST_P(PixelExpanderPaths, MatchesThePlainLookup) {
    std::mt19937 rng(7);
    uint32_t values[256];
    for (uint32_t& v : values) v = rng();     // four distinct bytes: each byte plane is used
    PixelExpander e(GetParam());
    ASSERT_EQ(e.path(), GetParam());
    e.set(values);

    // Every index at each of 64 positions (a vector step): index (65j + l)
    // mod 256 at position 64j + l.
    {
        std::vector<uint8_t> src(64 * 256);
        for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i + i / 64);
        std::vector<uint32_t> got(src.size());
        e.expand(src.data(), got.data(), int(src.size()));
        EXPECT_EQ(got, plain(src, values));
    }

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

    // Runs at every start within a step and odd destination addresses, up
    // to past two steps long; nothing before or past the run is written.
    std::vector<uint8_t> src(256);
    for (uint8_t& b : src) b = uint8_t(rng());
    for (int start = 0; start < 64; start++)
        for (int n : {0, 1, 7, 8, 9, 15, 63, 64, 65, 127, 128, 129, 150}) {
            const int at = 1 + start % 3;
            std::vector<uint32_t> got(160, 0xDEADBEEFu);
            e.expand(src.data() + start, got.data() + at, n);
            std::vector<uint8_t> run(src.begin() + start, src.begin() + start + n);
            std::vector<uint32_t> want = plain(run, values);
            want.insert(want.begin(), size_t(at), 0xDEADBEEFu);
            want.resize(160, 0xDEADBEEFu);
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

// The first palette may be all zeros (a black start): it is taken, not
// mistaken for the values a new expander starts with.
TEST_P(PixelExpanderPaths, TakesABlackFirstPalette) {
    uint32_t black[256] = {};
    PixelExpander e(GetParam());
    e.set(black);
    std::vector<uint8_t> src(200);
    for (size_t i = 0; i < src.size(); i++) src[i] = uint8_t(i * 7);
    std::vector<uint32_t> got(src.size(), 0xDEADBEEFu);
    e.expand(src.data(), got.data(), int(src.size()));
    EXPECT_EQ(got, std::vector<uint32_t>(src.size(), 0u));
}

#ifndef _WIN32
// A run that ends at the last byte before a page the program may not touch:
// the expansion reads nothing past the run (a read there would end the test).
TEST_P(PixelExpanderPaths, ReadsNothingPastTheRun) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(block);
    ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);
    uint32_t values[256];
    for (int i = 0; i < 256; i++) values[i] = uint32_t(i) * 0x01010101u;
    PixelExpander e(GetParam());
    e.set(values);
    for (int n : {1, 5, 63, 64, 65, 100, 200}) {
        uint8_t* src = bytes + page - size_t(n);
        for (int i = 0; i < n; i++) src[i] = uint8_t(i * 3);
        std::vector<uint32_t> got(static_cast<size_t>(n));
        e.expand(src, got.data(), n);
        EXPECT_EQ(got, plain(std::vector<uint8_t>(src, src + n), values)) << "length " << n;
    }
    munmap(block, 2 * page);
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, PixelExpanderPaths, ::testing::Values(ExpandPath::Portable, ExpandPath::Avx512Vbmi),
                         [](const auto& info) { return std::string(name(info.param)); });

// The default is the fastest path there is, and a path the processor lacks
// falls back to one it has.
TEST(PixelExpander, ChoosesAPathThatRunsHere) {
    EXPECT_TRUE(PixelExpander::available(ExpandPath::Portable));
    EXPECT_EQ(PixelExpander().path(), PixelExpander::best_path());
    EXPECT_TRUE(PixelExpander::available(PixelExpander::best_path()));
    if (PixelExpander::available(ExpandPath::Avx512Vbmi)) EXPECT_EQ(PixelExpander::best_path(), ExpandPath::Avx512Vbmi);
    else EXPECT_EQ(PixelExpander(ExpandPath::Avx512Vbmi).path(), ExpandPath::Portable);
}

}  // namespace
}  // namespace kmx::plat
