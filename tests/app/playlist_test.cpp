// The playlist in saver mode, driven through the real window procedure on
// the headless backend: the tick count and the random generator are set by
// the test, the screen is read back from memory.
#include <array>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/anim/anim.h"
#include "app/app.h"
#include "app/monitors.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/backend.h"
#include "platform/testing.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "scene/model.h"
#include "scene/settings.h"
#include "support/tempdir.h"
#include "tools/render_scenes.h"
#include "support/env.h"

namespace kmx {
namespace {

namespace pt = plat::testing;

class Saver : public ::testing::Test {
protected:
    test::TempDir dir;
    plat::Window* w = nullptr;

    void SetUp() override {
        setenv("KALMIRAX_WINDIR", dir.path().c_str(), 1);
        ASSERT_TRUE(plat::start(plat::Backend::Headless));
        pt::set_screen_size(640, 480);
        app_reset();
        playlist_reset();
    }
    void TearDown() override {
        deletefilestruct();
        deleterenlstruct();
        deletebg();
        plat::shutdown();
        unsetenv("KALMIRAX_WINDIR");
    }

    // A cube in front of a camera 10 units from its target, on a coloured
    // background, so every pixel of the picture is lit.
    std::string scene(const std::string& name) {
        SceneWriter s;
        s.add(test::material(1, 220, 120, 40));
        s.add(test::box(1, 1, -1, -1, -1, 1, 1, 1));
        s.add(test::instance(1, {1}));
        s.add(test::camera(10, 0, 0));
        s.add(test::light(0.9f, -1.1f));
        s.add(test::settings(0, 30, 40, 200));
        std::string path = dir.file(name);
        EXPECT_TRUE(s.save(path));
        return path;
    }

    // The INI with a playlist of (file, parameters) and the global keys.
    void ini(const std::vector<std::pair<std::string, std::string>>& entries, int sequence,
             int speed = 10, const char* count = nullptr) {
        std::ofstream f(dir.file("KALMIRAX.INI"));
        f << "[Global]\nNoOfEntries=" << (count ? count : std::to_string(entries.size()))
          << "\nSpeed=" << speed << "\nSequence=" << sequence << "\n[Entries]\n";
        char key[32];
        for (int i = 0; i < int(entries.size()); i++) {
            std::snprintf(key, sizeof key, "%03d", i);
            f << "EntryFN" << key << "=" << entries[size_t(i)].first << "\n";
            f << "EntryPM" << key << "=" << entries[size_t(i)].second << "\n";
        }
    }

    void start() {
        ASSERT_TRUE(AppInit("/S"));
        w = hwndApp;
        ASSERT_NE(w, nullptr);
    }
    // One frame period, then everything it causes.
    void tick() {
        pt::advance_tick(frame_interval(aspeed));
        pt::pump();
    }
    // Past the current entry's minutes: the next tick switches.
    void next_entry() {
        pt::set_tick(LastTime + uint32_t(ddur) * 60000u + 1);
        pt::pump();
    }
    // The screen outside [x0, x1) x [y0, y1): all black?
    bool black_outside(int x0, int y0, int x1, int y1) {
        std::vector<uint8_t> s = pt::screen_indices(w);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                if ((x < x0 || x >= x1 || y < y0 || y >= y1) && s[size_t(y * 640 + x)] != 0)
                    return false;
        return true;
    }
    int lit_inside(int x0, int y0, int x1, int y1) {
        std::vector<uint8_t> s = pt::screen_indices(w);
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += s[size_t(y * 640 + x)] != 0;
        return n;
    }
};

// Entry k is 96 + 16 k pixels wide, so the frame width names the entry playing.
std::string sized(int k, const char* rest = "100,1,1,1,0,0,0,0,0,0,0") {
    return "3," + std::to_string(96 + 16 * k) + "," + rest;
}
int playing() { return (picw - 96) / 16; }

TEST_F(Saver, OrderOfPlay) {
    struct Case {
        int sequence, entries;
        unsigned seed;
        int switches;
    };
    const Case cases[] = {
        {0, 2, 1, 8}, {0, 2, 77, 8}, {0, 3, 5, 30}, {1, 3, 1, 7}, {1, 1, 1, 3}, {0, 1, 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sequence " + std::to_string(c.sequence) + ", " + std::to_string(c.entries) +
                     " entries, seed " + std::to_string(c.seed));
        TearDown();
        SetUp();
        std::string path = scene("cube.kmx");
        std::vector<std::pair<std::string, std::string>> e;
        for (int k = 0; k < c.entries; k++) e.push_back({path, sized(k)});
        ini(e, c.sequence);
        start();
        srand15(c.seed);
        tick();                         // the first tick switches
        std::vector<int> order{playing()};
        std::vector<uint32_t> switched_at{LastTime};
        for (int i = 0; i < c.switches; i++) {
            next_entry();
            order.push_back(playing());
            switched_at.push_back(LastTime);
        }
        if (c.entries == 1) {
            // Loaded once, never switched again, whatever the time.
            for (uint32_t t : switched_at) EXPECT_EQ(t, switched_at[0]);
            for (int k : order) EXPECT_EQ(k, 0);
        } else if (c.sequence == 1) {
            for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(order[i], int(i) % c.entries);
        } else {
            std::set<int> seen(order.begin(), order.end());
            EXPECT_EQ(int(seen.size()), c.entries);
            for (size_t i = 1; i < order.size(); i++) EXPECT_NE(order[i], order[i - 1]) << i;
        }
        EXPECT_EQ(pt::timer_interval(w, kFrameTimer), 100u);   // restarted after each load
    }
}

TEST_F(Saver, DurationCountsFromTheLastSwitch) {
    std::string path = scene("cube.kmx");
    // 71583 minutes times 60,000 wraps in 32 bits to 12.7 seconds.
    ini({{path, sized(0, "100,1,1,1,0,0,0,0,0,0,0")}, {path, sized(1, "100,71583,1,1,0,0,0,0,0,0,0")}},
        1);
    start();
    tick();
    ASSERT_EQ(playing(), 0);
    const uint32_t t0 = LastTime;
    pt::set_tick(t0 + 60000);
    pt::pump();
    EXPECT_EQ(LastTime, t0);
    tick();                             // the first tick past the minute
    EXPECT_EQ(playing(), 1);
    const uint32_t t1 = LastTime;
    EXPECT_EQ(t1, t0 + 60000 + frame_interval(aspeed));
    pt::set_tick(t1 + 20000);
    pt::pump();
    EXPECT_EQ(LastTime, t1) << "a long duration wrapped";
}

TEST_F(Saver, NoEntriesPlaysTheEmptyEntry) {
    ini({}, 0, 10, "0");
    start();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; i++) tick();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(noent, 1);
    EXPECT_EQ(file_no_obj, 0);
    EXPECT_EQ(pt::presents(w) > 0, true);      // the black screen only
    EXPECT_TRUE(black_outside(0, 0, 0, 0));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Hand-edited values beyond the dialog's ranges are held to them when the
// saver plays them, each entry and cause named once: Speed 999999 runs at 18
// frames per second, negative durations play a minute, and entries past the
// list (NoOfEntries too large) do not fill stderr at every switch.
TEST_F(Saver, HandEditedValuesAreLimitedAndNamedOnce) {
    std::string path = scene("cube.kmx");
    ini({{path, "3,96,100,-5,1,1,0,0,0,0,0,0,0"}, {path, "3,9000,100,-1,1,1,0,400,-45,0,0,0,0"}}, 1, 999999, "4");
    ::testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(aspeed, 18);
    EXPECT_EQ(frame_interval(aspeed), 55u);
    tick();
    EXPECT_EQ(ddur, 1);
    EXPECT_GT(file_no_obj, 0);
    for (int round = 0; round < 3; round++)
        for (int e = 0; e < 4; e++) {
            next_entry();
            tick();
        }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(picw, 96);                        // back at the first entry
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
    EXPECT_NE(err.find("Speed 999999 is outside 1..18"), std::string::npos) << err;
    EXPECT_NE(err.find("entry 000 \"3,96,100,-5,1,1,0,0,0,0,0,0,0\": outside the dialog's ranges: duration -5 -> 1\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("width 9000 -> 2048, duration -1 -> 1, camera start angle 400 -> 359, camera speed -45 -> -30\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("entry 002 names no scene file"), std::string::npos) << err;
    EXPECT_NE(err.find("entry 003 names no scene file"), std::string::npos) << err;
}

TEST_F(Saver, LongScenePathPlaysWhole) {
    // A real path may be longer than 127 characters: the entry is played whole.
    std::string deep = dir.file(std::string(150, 'd'));
    std::filesystem::create_directories(deep);
    SceneWriter s;
    s.add(test::material(1, 220, 120, 40));
    s.add(test::box(1, 1, -1, -1, -1, 1, 1, 1));
    s.add(test::instance(1, {1}));
    s.add(test::camera(10, 0, 0));
    std::string path = deep + "/cube.kmx";
    ASSERT_TRUE(s.save(path));
    ini({{path, sized(0)}}, 0);
    start();
    tick();
    EXPECT_EQ(fna[0], path);
    EXPECT_GT(file_no_obj, 0);
}

TEST_F(Saver, UnreadableSceneShowsBlackAndSaysWhy) {
    std::string good = scene("cube.kmx");
    std::ofstream(dir.file("broken.kmx")) << "not a scene at all, just text";
    ini({{good, sized(0)}, {dir.file("missing.kmx"), sized(1)}, {good, sized(2)},
         {dir.file("broken.kmx"), sized(3)}},
        1);
    start();
    for (const char* bad : {"missing.kmx", "broken.kmx"}) {
        SCOPED_TRACE(bad);
        if (bad[0] == 'b') next_entry();
        else tick();
        tick();
        ASSERT_GT(file_no_obj, 0);
        EXPECT_GT(lit_inside(currpx, currpy, currpx + picw, currpy + pich), 0);
        ::testing::internal::CaptureStderr();
        next_entry();
        for (int i = 0; i < 3; i++) tick();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(file_no_obj, 0);
        EXPECT_TRUE(black_outside(0, 0, 0, 0)) << "the last picture stayed on the screen";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(dir.file(bad)), std::string::npos) << err;
    }
    next_entry();                       // back to the good one: drawn again
    tick();
    EXPECT_GT(lit_inside(currpx, currpy, currpx + picw, currpy + pich), 0);
}

TEST_F(Saver, PlacementByMode) {
    struct Case {
        const char* pm;
        int picw, pich, x, y;           // x, y < 0: not checked here
    } cases[] = {
        {"3,350,350,1,1,1,0,0,0,0,0,0,0", 336, 348, 152, 66},
        {"6,350,350,1,1,1,0,0,0,0,0,0,0", 640, 480, 0, 0},
        {"3,5000,3000,1,1,1,0,0,0,0,0,0,0", 2048, 2048, (640 - 2048) / 2, (480 - 2048) / 2},
        {"3,100,100,1,1,1,0,0,0,0,0,0,0", 96, 100, 272, 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pm);
        TearDown();
        SetUp();
        ini({{scene("cube.kmx"), c.pm}}, 0);
        start();
        tick();
        EXPECT_EQ(picw, c.picw);
        EXPECT_EQ(pich, c.pich);
        EXPECT_EQ(currpx, c.x);
        EXPECT_EQ(currpy, c.y);
        tick();
        tick();
        EXPECT_EQ(currpx, c.x);         // no motion in these modes
        EXPECT_EQ(currpy, c.y);
    }
}

// The random draws: velocity angle, then x, then y; a remainder is never
// negative, also for a picture larger than the screen.
TEST_F(Saver, RandomPlacementDrawsAngleThenXThenY) {
    struct Case {
        int amode, picw, pich;
    } cases[] = {{1, 336, 348}, {2, 96, 100}, {4, 336, 348}, {4, 1024, 480}, {2, 1024, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.amode) + ": " + std::to_string(c.picw) + " x " +
                     std::to_string(c.pich));
        amode = c.amode, picw = c.picw, pich = c.pich;
        srand15(4242);
        const int r1 = rand15(), r2 = rand15(), r3 = rand15(), r4 = rand15();
        srand15(4242);
        playlist_place(640, 480);
        const int W = 640 - c.picw, H = 480 - c.pich;
        const double a = double(r1 % 359) * 2.0 / 3.14159265358979;
        EXPECT_EQ(initvx, int(std::cos(a) * 10.0));
        EXPECT_EQ(initvy, int(std::sin(a) * 10.0));
        EXPECT_EQ(initpx, W == 0 ? 0 : r2 % W);
        EXPECT_EQ(initpy, H == 0 ? 0 : r3 % H);
        EXPECT_GE(initpx, 0);
        EXPECT_GE(initpy, 0);
        EXPECT_EQ(rand15(), H == 0 ? r3 : r4) << "one draw per axis, no more";
        EXPECT_EQ(currpx, initpx);
        EXPECT_EQ(prevpy, initpy);
        EXPECT_EQ(currvx, initvx);
    }
}

// "010" is octal 8, no mode: the picture keeps its place and does not move.
TEST_F(Saver, OctalModeEightPlacesNothing) {
    std::string path = scene("cube.kmx");
    ini({{path, "3,96,100,1,1,1,0,0,0,0,0,0,0"}, {path, "010,96,100,1,1,1,0,0,0,0,0,0,0"}}, 1);
    start();
    tick();
    ASSERT_EQ(currpx, 272);
    next_entry();
    EXPECT_EQ(amode, 8);
    for (int i = 0; i < 5; i++) tick();
    EXPECT_EQ(currpx, 272);
    EXPECT_EQ(currpy, 190);
    EXPECT_GT(lit_inside(272, 190, 272 + 96, 190 + 100), 0);
}

TEST_F(Saver, BlackScreenBeforeTheFirstFrameOfEachEntry) {
    std::string path = scene("cube.kmx");
    ini({{path, "2,400,400,1,1,1,0,0,0,0,0,0,0"}, {path, "3,96,100,1,1,1,0,0,0,0,0,0,0"}}, 1);
    start();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        if (round) next_entry();
        else tick();
        for (int i = 0; i < 20; i++) tick();        // the big picture bounces about
        ASSERT_EQ(picw, 400);
        EXPECT_GT(lit_inside(0, 0, 640, 480), 400 * 400 / 2);
        next_entry();
        ASSERT_EQ(picw, 96);
        tick();
        EXPECT_TRUE(black_outside(272, 190, 272 + 96, 190 + 100));
        EXPECT_GT(lit_inside(272, 190, 272 + 96, 190 + 100), 96 * 100 / 2);
    }
}

// A bouncing picture moves and leaves no trail.
TEST_F(Saver, BouncingPictureMovesWithoutTrail) {
    ini({{scene("cube.kmx"), "1,160,120,1,1,1,0,0,0,0,0,0,0"}}, 0);
    start();
    srand15(3);
    tick();
    std::set<std::pair<int, int>> places;
    for (int i = 0; i < 200; i++) {
        tick();
        places.insert({prevpx, prevpy});
        ASSERT_TRUE(black_outside(prevpx, prevpy, prevpx + picw, prevpy + pich)) << i;
        ASSERT_GE(currpx, 0);
        ASSERT_LE(currpx, 640 - 160);
    }
    EXPECT_GT(places.size(), 50u);
}

// Bouncing: the edge rules, the reversal of the camera and light turns on
// left and right bounces in mode 2 only, and a picture that does not fit on
// an axis standing still on it.
TEST_F(Saver, BounceEdges) {
    struct Case {
        const char* what;
        int amode, picw, pich, px, py, vx, vy;
        int x, y, vx1;                  // expected position and x velocity
        bool vy_drawn;                  // x bounced: vy took the two draws
        bool vx_drawn;                  // y bounced: vx took the two draws
        bool reversed;
    } cases[] = {
        {"inside", 2, 336, 348, 100, 50, 5, -3, 105, 47, 5, false, false, false},
        {"left edge", 2, 336, 348, 2, 50, -5, 3, 7, 53, 5, true, false, true},
        {"right edge", 2, 336, 348, 300, 50, 5, 3, 295, 53, -5, true, false, true},
        {"x = W is inside", 2, 336, 348, 299, 50, 5, 3, 304, 53, 5, false, false, false},
        {"top edge", 2, 336, 348, 100, 1, 4, -3, 104, 4, 4, false, true, false},
        {"bottom edge", 2, 336, 348, 100, 130, 4, 3, 104, 127, 4, false, true, false},
        {"left edge, mode 1", 1, 336, 348, 2, 50, -5, 3, 7, 53, 5, true, false, false},
        {"wider than the screen", 2, 800, 348, -20, 50, 5, 3, -20, 53, 5, false, false, false},
        {"as wide as the screen", 2, 640, 348, 0, 50, 5, 3, 0, 53, 5, false, false, false},
        {"taller than the screen", 2, 336, 600, 100, 30, 5, 3, 105, 30, 5, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        amode = c.amode, picw = c.picw, pich = c.pich;
        currpx = c.px, currpy = c.py, currvx = c.vx, currvy = c.vy;
        CamRotRate = -10.0f;
        litsp = 10;
        srand15(99);
        const int d1 = rand15() % 3, d2 = rand15() % 3;
        srand15(99);
        playlist_bounce(640, 480);
        EXPECT_EQ(prevpx, c.px);
        EXPECT_EQ(prevpy, c.py);
        EXPECT_EQ(currpx, c.x);
        const int vy1 = c.vy_drawn ? c.vy + d1 - d2 : c.vy;
        if (c.vx_drawn) {
            EXPECT_EQ(currvx, c.vx + d1 - d2);
            EXPECT_EQ(currvy, -vy1);
        } else {
            EXPECT_EQ(currvx, c.vx1);
            EXPECT_EQ(currvy, vy1);
            EXPECT_EQ(currpy, c.y);
        }
        EXPECT_EQ(CamRotRate, c.reversed ? 10.0f : -10.0f);
        EXPECT_EQ(litsp, c.reversed ? -10 : 10);
    }
}

// The installer's first entry with a camera 10 units from its target: out
// to 30 in steps of 0.2 and back in below 9.3; fast: steps of 0.7.
TEST_F(Saver, ZoomSwing) {
    struct Case {
        const char* pm;
        float step;
    } cases[] = {{"2,350,350,1,0,3,0,0,10,0,270,10,45", 0.2f}, {"2,350,350,1,0,3,1,0,10,0,270,10,45", 0.7f}};
    for (const auto& [pm, step] : cases) {
        SCOPED_TRACE(pm);
        TearDown();
        SetUp();
        ini({{scene("cube.kmx"), pm}}, 0);
        start();
        tick();
        auto dist = [] {
            return std::sqrt((camx - tarx) * (camx - tarx) + (camy - tary) * (camy - tary) +
                             (camz - tarz) * (camz - tarz));
        };
        EXPECT_FLOAT_EQ(cam2tar, 10.0f);
        float prev = dist(), lo = prev, hi = prev;
        int out_first = 0;
        for (int i = 0; i < 400; i++) {
            tick();
            const float d = dist();
            ASSERT_NEAR(std::fabs(d - prev), step, 1e-3f) << i;
            if (i == 0) out_first = d > prev;
            lo = std::min(lo, d), hi = std::max(hi, d);
            prev = d;
        }
        EXPECT_EQ(out_first, 1);
        EXPECT_GE(hi, 30.0f - 1e-3f);
        EXPECT_LE(hi, 30.0f + step + 1e-3f);
        EXPECT_LT(lo, 9.3f);
        EXPECT_GE(lo, 9.3f - step - 1e-3f);
    }
}

TEST(ScenePath, DirectoryWithItsFinalSeparator) {
    struct Case {
        const char *path, *dir;
    } cases[] = {
        {"/home/u/kmx/scene.kmx", "/home/u/kmx/"}, {"C:\\KMX\\SCENE.KMX", "C:\\KMX\\"},
        {"/data/old\\SCENE.KMX", "/data/old\\"},   {"a\\b/scene.kmx", "a\\b/"},
        {"scene.kmx", ""},                          {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(scene_directory(c.path), c.dir) << c.path;
}

// Maps named by the scene alone are found beside it: openpath ends at the
// last separator.
TEST_F(Saver, MapsBesideTheScene) {
    std::string sub = dir.file("scenes");
    std::filesystem::create_directory(sub);
    ASSERT_TRUE(test::writebytes(sub + "/checker.bmp", test::checkerbmp()));
    SceneWriter s;
    s.add(test::maprecord(1, "checker.bmp"));
    s.add(test::mapped(test::material(1, 200, 200, 200), 1, 1));
    s.add(test::quadx(1, 1, 0, -1, -1, 1, 1));
    s.add(test::instance(1, {1}));
    s.add(test::camera(3.5f, -1.5f, 1.0f));
    ASSERT_TRUE(s.save(sub + "/quad.kmx"));
    mapsdir = dir.file("elsewhere");
    ini({{sub + "/quad.kmx", "3,96,100,1,1,1,0,0,0,0,0,0,0"}}, 0);
    start();
    mapsdir = dir.file("elsewhere");
    tick();
    EXPECT_EQ(openpath, sub + "/");
    EXPECT_GT(file_no_obj, 0);
    EXPECT_FALSE(pt::process_ended()) << "the map was not found";
}

// The camera start: a camera in front of its target (dx = 0, dy < 0) tilts
// up like any other; a tilt beyond CamMaxTilt is refused.
TEST(CameraStart, TiltOnEveryAzimuth) {
    struct Case {
        float x, y;
        int camat;
        float maxtilt;
        bool tilted;
    } cases[] = {
        {0, -10, 30, 1.2f, true}, {0, 10, 30, 1.2f, true}, {10, 0, 30, 1.2f, true},
        {-10, 0, 30, 1.2f, true}, {0, -10, 30, 0.4f, false}, {10, 0, -30, 0.4f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + " tilt " +
                     std::to_string(c.camat));
        camx = c.x, camy = c.y, camz = 0;
        tarx = tary = tarz = 0;
        camsa = 0, camat = c.camat;
        CamMaxTilt = c.maxtilt;
        initcam();
        const float h = std::sqrt(camx * camx + camy * camy);
        if (c.tilted) {
            EXPECT_NEAR(camz, 5.0f, 1e-4f);
            EXPECT_NEAR(h, 8.660254f, 1e-4f);
            EXPECT_NEAR(camx * c.y - camy * c.x, 0.0f, 1e-4f);  // same azimuth
        } else {
            EXPECT_EQ(camz, 0.0f);
            EXPECT_NEAR(h, 10.0f, 1e-5f);
        }
    }
}

TEST(EntryParameters, PercentIFields) {
    struct Case {
        const char* pm;
        int read;
        int amode, dsizex, ddur, litat;
    } cases[] = {
        {"2,350,350,1,0,3,0,0,10,0,270,10,45", 13, 2, 350, 1, 45},
        {"010,0x1A0,350,1", 4, 8, 416, 1, -7},
        {"1,99999999999,3,-99999999999", 4, 1, 2147483647, -2147483647 - 1, -7},
        {"1,200,x,5", 2, 1, 200, -7, -7},
        {"", 0, -7, -7, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pm);
        amode = dsizex = dsizey = ddur = litat = -7;
        EXPECT_EQ(entrypm_apply(c.pm), c.read);
        EXPECT_EQ(amode, c.amode);
        EXPECT_EQ(dsizex, c.dsizex);
        EXPECT_EQ(ddur, c.ddur);
        EXPECT_EQ(litat, c.litat);
    }
}

// On a background that stays as it was, a frame restores the background
// only where the last frame drew, and the copy to the window compares only
// the columns the two frames drew: what the display shows after every tick
// is what it shows when every frame is filled and compared whole. Scenes
// with the camera turning over a solid colour, a transparent sphere over a
// still panorama while the light turns and the camera zooms, a picture
// that does not fill the screen, a mapped square the zoom brings across the
// frame's edges (clipped triangles), and two merged interleaving objects.
TEST_F(Saver, StillBackgroundShowsWhatWholeFramesShow) {
    struct Case {
        const char* scene;
        const char* params;
    } cases[] = {
        {"sphere", "6,640,480,1,0,1,0,0,12,20,0,0,30"},
        {"cube", "3,320,240,1,0,1,0,40,-8,35,0,10,30"},
        {"glass", "6,640,480,1,0,3,1,0,0,10,0,25,40"},
        {"quad", "6,640,480,1,0,3,1,0,9,25,0,0,30"},
        {"crossing", "3,320,240,1,0,1,0,0,15,10,0,20,40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(test::writereferencescene(dir.path(), c.scene));
        const std::string path = dir.file(std::string(c.scene) + ".kmx");
        std::vector<std::vector<uint8_t>> shown[2];
        int worded = 0;                 // frames that told the copy their changes
        for (int whole = 0; whole < 2; whole++) {
            TearDown();
            SetUp();
            ini({{path, c.params}}, 0);
            std::ofstream(dir.file("KALMIRAX.INI"), std::ios::app)
                << "[Misc]\nBackgroundMap=" << dir.file("panorama.bmp") << "\n";
            start();
            for (int i = 0; i < 24; i++) {
                if (whole) keepbackground(nullptr);
                tick();
                if (!whole && framechanges()) worded++;
                shown[whole].push_back(pt::screen_indices(w));
            }
        }
        EXPECT_GT(worded, 12);
        ASSERT_EQ(shown[0].size(), shown[1].size());
        for (size_t i = 0; i < shown[0].size(); i++) ASSERT_TRUE(shown[0][i] == shown[1][i]) << "frame " << i;
        // The frames change: the test would pass vacuously on a still picture.
        EXPECT_NE(shown[0][2], shown[0].back());
    }
}

// Two monitors of different sizes: each shows the saver in a window of its
// own, the same frame at its own place (centred on each here, full screen
// centred on the larger), and a key on either ends it.
TEST_F(Saver, EveryMonitorShowsTheFrameAtItsOwnPlace) {
    // A new process, as far as the saver can tell.
    auto fresh_start = [] {
        deletefilestruct();
        deleterenlstruct();
        deletebg();
        plat::shutdown();
        ASSERT_TRUE(plat::start(plat::Backend::Headless));
        app_reset();
        playlist_reset();
    };
    // The lit bounding box of a window's screen: x0, y0, x1, y1.
    auto box = [](plat::Window* win, int ww, int wh) {
        std::vector<uint8_t> s = pt::screen_indices(win);
        std::array<int, 4> b{ww, wh, -1, -1};
        for (int y = 0; y < wh; y++)
            for (int x = 0; x < ww; x++)
                if (s[size_t(y * ww + x)]) {
                    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x + 1), b[3] = std::max(b[3], y + 1);
                }
        return b;
    };
    // The picture's bytes at (x, y) of a window's screen.
    auto picture = [](plat::Window* win, int ww, int x, int y, int pw, int ph) {
        std::vector<uint8_t> s = pt::screen_indices(win), p;
        for (int r = 0; r < ph; r++) p.insert(p.end(), s.begin() + (y + r) * ww + x, s.begin() + (y + r) * ww + x + pw);
        return p;
    };
    struct Case {
        const char* params;
        std::array<int, 4> main_box, second_box;
    } cases[] = {
        {"3,160,120,1,1,1,0,0,0,0,0,0,0", {240, 180, 400, 300}, {320, 240, 480, 360}},
        {"6,100,100,1,1,1,0,0,0,0,0,0,0", {0, 0, 640, 480}, {80, 60, 720, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        ini({{scene("cube.kmx"), c.params}}, 1);
        fresh_start();
        pt::set_monitors({{0, 0, 640, 480}, {640, 0, 800, 600}});
        start();
        ASSERT_EQ(monitor_views.size(), 1u);
        plat::Window* second = monitor_views[0].window;
        int sw = 0, sh = 0;
        plat::client_size(second, &sw, &sh);
        EXPECT_EQ(sw, 800);
        EXPECT_EQ(sh, 600);
        for (int i = 0; i < 3; i++) tick();
        EXPECT_EQ(box(w, 640, 480), c.main_box);
        EXPECT_EQ(box(second, 800, 600), c.second_box);
        EXPECT_EQ(picture(w, 640, c.main_box[0], c.main_box[1], picw, pich),
                  picture(second, 800, c.second_box[0], c.second_box[1], picw, pich));
        EXPECT_GT(pt::presents(second), 0);
        // KMX_SHOT_DIR: both screens side by side, as they would stand, for a look.
        if (const char* shots = std::getenv("KMX_SHOT_DIR")) {
            std::ofstream f(std::string(shots) + "/i17-two-monitors-" + std::to_string(c.params[0] - '0') + ".ppm",
                            std::ios::binary);
            f << "P6\n" << 640 + 800 << " 600\n255\n";
            for (int y = 0; y < 600; y++)
                for (int x = 0; x < 1440; x++) {
                    plat::Colour col{64, 64, 64, 0};                 // beyond the smaller monitor
                    if (x < 640 && y < 480) col = pt::screen_colour(w, x, y);
                    else if (x >= 640) col = pt::screen_colour(second, x - 640, y);
                    f.put(char(col.red)).put(char(col.green)).put(char(col.blue));
                }
        }
    }
    // Bouncing: each picture moves on its own screen and leaves no trail.
    ini({{scene("cube.kmx"), "1,160,120,1,1,1,0,0,0,0,0,0,0"}}, 1);
    fresh_start();
    pt::set_monitors({{0, 0, 640, 480}, {640, 0, 800, 600}});
    start();
    plat::Window* second = monitor_views[0].window;
    for (int i = 0; i < 12; i++) tick();
    const MonitorView& v = monitor_views[0];
    EXPECT_EQ(box(second, 800, 600), (std::array<int, 4>{v.prevpx, v.prevpy, v.prevpx + 160, v.prevpy + 120}));
    EXPECT_EQ(box(w, 640, 480), (std::array<int, 4>{prevpx, prevpy, prevpx + 160, prevpy + 120}));
    // A key on the second monitor ends the saver.
    pt::inject(second, plat::Msg::KeyDown, 'a');
    pt::pump();
    EXPECT_TRUE(pt::process_ended());
    EXPECT_EQ(pt::process_status(), 0);
}

// A host's window is the one screen, however many monitors there are.
TEST_F(Saver, AHostsWindowIsTheOneScreen) {
    ini({{scene("cube.kmx"), "3,160,120,1,1,1,0,0,0,0,0,0,0"}}, 1);
    pt::set_monitors({{0, 0, 640, 480}, {640, 0, 800, 600}});
    pt::host_next_window();
    start();
    EXPECT_TRUE(monitor_views.empty());
}

}  // namespace
}  // namespace kmx
