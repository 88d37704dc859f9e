// The helper count of kmx render's default: raster_threads' guess first,
// then the quickest count of a round of trials, kept until the next round.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "render/raster/raster.h"

namespace {

using kmx::raster_threads;
using kmx::raster_tuner;

// Drives a tuner for `frames` frames whose time is ms(helpers); returns the
// count each frame was drawn with.
std::vector<int> drive(raster_tuner& t, int frames, const std::function<double(int)>& ms) {
    std::vector<int> used;
    for (int i = 0; i < frames; i++) {
        used.push_back(t.helpers());
        t.took(ms(used.back()));
    }
    return used;
}

TEST(RasterTuner, StartsOnTheGuessThenKeepsTheQuickestTried) {
    struct Case {
        int w, h;
        long tris;
        int cores;
        std::map<int, double> ms;       // frame time by count; others 10 ms
        int kept;
    };
    // 100k triangles at 640x480 on 15 cores: the guess is 14 helpers; the
    // trials are 14, 1, 7 and (twice the guess, capped at every core) 14.
    const int guess = raster_threads(640, 480, 100000, 15);
    ASSERT_EQ(guess, 14);
    const Case cases[] = {
        {640, 480, 100000, 15, {{14, 2.0}, {1, 3.0}, {7, 1.5}}, 7},    // half the guess
        {640, 480, 100000, 15, {{14, 1.0}, {1, 3.0}, {7, 1.5}}, 14},   // the guess
        {640, 480, 100000, 15, {{14, 4.0}, {1, 3.0}, {7, 5.0}}, 1},    // one thread
        // A small frame: the guess is one thread; two and every core tried.
        {320, 200, 1000, 8, {{1, 0.5}, {2, 0.4}, {7, 0.6}}, 2},
    };
    for (const Case& c : cases) {
        raster_tuner t(c.w, c.h, c.tris, c.cores);
        const int first = raster_threads(c.w, c.h, c.tris, c.cores);
        EXPECT_EQ(t.helpers(), first);
        auto ms = [&](int n) { return c.ms.count(n) ? c.ms.at(n) : 10.0; };
        const std::vector<int> used = drive(t, 40, ms);
        EXPECT_EQ(used[0], first);
        // Every count tried is one of those the times name (none other),
        // and after the round the quickest stays.
        for (int n : used) EXPECT_TRUE(c.ms.count(n)) << n;
        EXPECT_EQ(used.back(), c.kept);
        EXPECT_EQ(t.helpers(), c.kept);
    }
}

TEST(RasterTuner, ANoisyFrameDoesNotDecideATrial) {
    // One slow frame in each trial (the machine was busy): the median of the
    // trial's frames decides.
    raster_tuner t(640, 480, 100000, 15);
    int frame = 0;
    drive(t, 30, [&](int n) {
        const bool spike = frame++ % 5 == 2;
        const double base = n == 7 ? 1.0 : 2.0;
        return spike ? 50.0 : base;
    });
    EXPECT_EQ(t.helpers(), 7);
}

TEST(RasterTuner, TriesAgainAfterItsKeptFrames) {
    // The load changes: what was quickest in the first round is slow later,
    // and a later round of trials moves to the count now quickest.
    raster_tuner t(640, 480, 100000, 15);
    bool later = false;
    auto ms = [&](int n) {
        if (!later) return n == 14 ? 1.0 : 2.0;
        return n == 1 ? 1.0 : 2.0;
    };
    drive(t, 30, ms);
    EXPECT_EQ(t.helpers(), 14);
    later = true;
    const std::vector<int> used = drive(t, 1200, ms);
    EXPECT_EQ(t.helpers(), 1);
    const std::set<int> tried(used.begin(), used.end());
    EXPECT_EQ(tried, (std::set<int>{1, 7, 14}));
}

TEST(RasterTuner, OneCandidateStaysWithoutTrials) {
    // One core: nothing but the calling thread.
    raster_tuner t(1920, 1080, 1000000, 1);
    const std::vector<int> used = drive(t, 300, [](int) { return 1.0; });
    for (int n : used) EXPECT_EQ(n, 1);
}

}  // namespace
