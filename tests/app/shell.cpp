// The program spine: modes, start-up refusals, the frame-buffer rebuild, the
// frame timer, the three-hour restart and presentation.
#include <cmath>
#include <cstring>

#include "app/shell_fixture.h"
#include "scene/report.h"
#include "scene/settings.h"

namespace kmx {
namespace {

using test::ShellTest;
namespace pt = plat::testing;

// The whole string has to match: one slash or dash, then one s in either case. A space on either
// side, an argument or a longer word that starts the same way gives false, and so does the empty
// string.
TEST(ShellRules, SaverModeOnlyForTheFourExactCommandLines) {
    struct Case {
        const char* cmd;
        bool saver;
    } cases[] = {{"/S", true},    {"/s", true},      {"-s", true},  {"-S", true},
                 {"/c", false},   {"-C", false},     {"", false},   {"/s 123", false},
                 {" /s", false},  {"/S ", false},    {"s", false},  {"/Saver", false}};
    for (const Case& c : cases) EXPECT_EQ(plat::is_saver_command_line(c.cmd), c.saver) << '"' << c.cmd << '"';
}

// The interval is 1000 / speed cut down to whole milliseconds, not rounded: 18 gives 55.6 and so
// 55, 7 gives 142.9 and so 142. Speeds below 1 count as 1 and give 1000. Above 1000 the quotient
// would be cut to 0, so 1 ms is the floor.
TEST(ShellRules, FrameIntervalInSinglePrecision) {
    struct Case {
        int speed;
        unsigned ms;
    } cases[] = {{10, 100}, {18, 55}, {3, 333}, {7, 142}, {1, 1000}, {0, 1000},
                 {-5, 1000}, {1000, 1}, {1001, 1}, {5000, 1}};
    for (const Case& c : cases) EXPECT_EQ(frame_interval(c.speed), c.ms) << "Speed " << c.speed;
}

TEST_F(ShellTest, ModesFromTheCommandLine) {
    struct Case {
        const char* cmd;
        int noproc;
    } cases[] = {{"/S", 0}, {"-s", 0}, {"/c", 1}, {"", 1}, {"/s 123", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        fresh();
        // An ASSERT leaves the whole test, not just this round of the loop, so the cases after a
        // failed start-up are not run.
        ASSERT_TRUE(AppInit(c.cmd));
        EXPECT_EQ(noproc, c.noproc);
        // Saver mode hides the cursor at the rebuild; settings mode shows it.
        EXPECT_EQ(plat::cursor_count() >= 0, c.noproc == 1);
        if (c.noproc) {
            // The dialog has ended: the next message closes the window.
            EXPECT_EQ(Configuring, 1);
            // The message's kind does not matter here. It only gives the window something to
            // handle, and pump() has to deliver it before ended() can turn true.
            pt::inject(hwndApp, plat::Msg::Move);
            pt::pump();
            EXPECT_TRUE(ended());
            EXPECT_EQ(pt::process_status(), 0);
        }
    }
}

// Depth alone does not decide. The 8-bit display is listed twice, and only the last field, which
// differs, turns the refusal into a run. Four bits on two planes run as well, 4 x 2 making 8 bits,
// and so does the entry whose first field is false and whose other numbers are zero.
TEST_F(ShellTest, RefusesADisplayWithoutA256ColourPalette) {
    struct Case {
        plat::DisplayInfo display;
        bool runs;
    } cases[] = {
        {{true, 16, 1, false}, false}, {{true, 24, 1, false}, false}, {{true, 32, 1, false}, false},
        {{true, 8, 1, false}, false},  {{true, 4, 2, true}, true},    {{false, 0, 0, false}, true},
        {{true, 8, 1, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.bits_per_pixel);
        fresh();
        // Set after fresh() has started the backend and before AppInit, which takes the decision.
        pt::set_display(c.display);
        EXPECT_EQ(AppInit("/S"), c.runs);
        if (c.runs) {
            EXPECT_TRUE(pt::message_boxes().empty());
        } else {
            // An ASSERT, because the lines below index the first box and need it to exist.
            ASSERT_EQ(pt::message_boxes().size(), 1u);
            EXPECT_EQ(pt::message_boxes()[0].text, "Change display to 256 colors.");
            EXPECT_EQ(pt::message_boxes()[0].caption, "Unsupported Display");
            // The refusal comes before any window is made or class registered, so the box has no
            // owner and there is nothing to undo.
            EXPECT_EQ(pt::message_boxes()[0].owner, nullptr);
            EXPECT_EQ(pt::first_window(), nullptr);
            EXPECT_FALSE(plat::class_registered(szAppName));
        }
    }
}

TEST_F(ShellTest, NoTimerDeviceEndsTheProgram) {
    pt::set_timer_caps(false, 0, 0);
    EXPECT_FALSE(AppInit("/S"));
    ASSERT_EQ(pt::message_boxes().size(), 1u);
    EXPECT_EQ(pt::message_boxes()[0].text, "MM timer not found - terminating.");
    EXPECT_EQ(pt::message_boxes()[0].caption, "Error");
    EXPECT_EQ(pt::message_boxes()[0].icon, plat::BoxIcon::Stop);
    // Unlike the display refusal, this one comes once the window exists: the box has an owner, and
    // the program has to be ended as well as AppInit returning false.
    EXPECT_NE(pt::message_boxes()[0].owner, nullptr);
    EXPECT_TRUE(ended());
}

// The resolution starts from 1 ms, is raised to the device's lower limit and is then cut to its
// upper one. With limits 5 and 10 that gives 5. With the crossed limits 5 and 3 it goes from 1 to
// 5 to 3, so the upper limit wins.
TEST_F(ShellTest, TimerResolutionWithinTheDeviceLimits) {
    struct Case {
        unsigned lo, hi, want;
    } cases[] = {{0, 10, 1}, {5, 10, 5}, {5, 3, 3}};
    for (const Case& c : cases) {
        fresh();
        pt::set_timer_caps(true, c.lo, c.hi);
        ASSERT_TRUE(AppInit("/S"));
        // The shell's own record and the value the platform was given are checked separately,
        // because they have to agree.
        EXPECT_EQ(nTimerRes, c.want);
        EXPECT_EQ(plat::timer_resolution(), c.want);
    }
}

TEST_F(ShellTest, StartUpValuesAndDirectories) {
    // 6 + 150 + 9 = 165 characters with a space among them, so both a short fixed buffer and a cut
    // at the first blank would show.
    std::string longdir = "/home/" + std::string(150, 'u') + "/My Saver";
    write_ini("[Misc]\nNormal=0\nInstallDirectory=" + longdir + "\n");
    ASSERT_TRUE(AppInit("/S"));
    EXPECT_EQ(iminv, 0);
    EXPECT_EQ(instdir, longdir);            // real paths are never cut to 63 characters
    // The cut removes the separator too, which is why the expected paths below add their own
    // slash.
    std::string exedir = plat::cut_at_last_separator(plat::program_file());
    // With an empty directory the expectations below would turn into paths at the root, so the
    // test stops here.
    ASSERT_FALSE(exedir.empty());
    // The two other defaults come from the program's own directory.
    EXPECT_EQ(mapsdir, exedir + "/MAPS");
    EXPECT_EQ(sbackgroundbmp, exedir + "/BGROUND.BMP");
    EXPECT_FLOAT_EQ(focl, 1.93f);
    EXPECT_FLOAT_EQ(CamFHeight, 1.7f);
    EXPECT_EQ(ltal, 1.5707964f);
    EXPECT_EQ(bypassd, 0);                  // the creation's rebuild has run
    EXPECT_EQ(ftan, 1);
    // The timer is compared with the interval for the current aspeed, not with a fixed number, so
    // the check holds whatever default speed the settings give.
    EXPECT_EQ(pt::timer_interval(hwndApp, kFrameTimer), frame_interval(aspeed));
    EXPECT_EQ(maintime, kFrameTimer);
    // The halftone palette: peEntry is its copy, the system palette was cleared.
    plat::Colour pal[plat::kPaletteSize], sys[plat::kPaletteSize];
    plat::palette_entries(hpalApp, pal);
    plat::system_palette(sys);
    EXPECT_EQ(pal[255].red, 255);
    EXPECT_EQ(peEntry[255].peGreen, pal[255].green);
    EXPECT_EQ(sys[255].red, 0);
    // The scene reader's messages reach the platform's message box.
    kmx_message_box("File WOOD.BMP not found", "Map Not Found(2)");
    ASSERT_EQ(pt::message_boxes().size(), 1u);
    EXPECT_EQ(pt::message_boxes()[0].caption, "Map Not Found(2)");
    EXPECT_EQ(pt::message_boxes()[0].owner, nullptr);
}

// Follows Speed from the INI text through the settings to the running timer. Zero and negative
// entries do not stop the start-up; they end at the slowest interval, 1000 ms.
TEST_F(ShellTest, SpeedFromTheIni) {
    struct Case {
        const char* speed;
        unsigned ms;
    } cases[] = {{"18", 55}, {"10", 100}, {"0", 1000}, {"-3", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        fresh();
        // The directory lives as long as the test, and opening the file for writing empties it, so
        // each case replaces the INI of the one before. It has to be written before AppInit, which
        // reads it.
        write_ini(std::string("[Global]\nNoOfEntries=1\nSpeed=") + c.speed + "\n");
        ASSERT_TRUE(AppInit("/S"));
        EXPECT_EQ(pt::timer_interval(hwndApp, kFrameTimer), c.ms);
    }
}

// Widths are cut down to a multiple of 16 and heights to a multiple of 4, within 16 x 4 and 2048 x
// 2048: 350 x 350 becomes 21 x 16 = 336 by 87 x 4 = 348. In a host's window a picture that is too
// large is first scaled by one factor for both sides, so 400 x 100 in 320 x 240 shrinks by 0.8 to
// 320 x 80, and the cut follows.
TEST_F(ShellTest, FrameSizesAfterTheRebuild) {
    struct Case {
        int w, h, mode, screen_w, screen_h;
        int want_w, want_h;
        bool hosted = false;                // in a host's window: the picture fits whole
    } cases[] = {
        {100, 100, 3, 640, 480, 96, 100},
        {350, 350, 3, 640, 480, 336, 348},
        {1, 1, 6, 640, 480, 640, 480},      // full screen takes the screen's size
        {1, 1, 6, 800, 600, 800, 600},
        {1, 1, 6, 1366, 768, 1360, 768},
        {1, 1, 6, 3840, 2160, 2048, 2048},  // never more than the row table
        {320, 3, 3, 640, 480, 320, 4},      // cut to nothing: the least frame instead
        {8, 200, 3, 640, 480, 16, 200},
        {-20, -7, 3, 640, 480, 16, 4},
        {5000, 2050, 3, 640, 480, 2048, 2048},
        {350, 350, 3, 320, 240, 336, 348},  // a screen of our own: unscaled, clipped
        {350, 350, 3, 320, 240, 240, 240, true},
        {640, 480, 4, 320, 240, 320, 240, true},
        {400, 100, 2, 320, 240, 320, 80, true},
        {100, 350, 1, 320, 240, 64, 240, true},   // 68 wide, cut to a multiple of 16
        {100, 100, 3, 320, 240, 96, 100, true},   // smaller than the window: as ever
        {1, 1, 6, 320, 240, 320, 240, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode) +
                     (c.hosted ? " hosted" : ""));
        fresh();
        pt::set_screen_size(c.screen_w, c.screen_h);
        // This applies to the next window to be created, so it has to come before AppInit.
        if (c.hosted) pt::host_next_window();
        ASSERT_TRUE(AppInit("/S"));
        EXPECT_EQ(plat::window_embedded(hwndApp), c.hosted);
        // AppInit has already done one rebuild of its own; this second one brings in the case's
        // size and mode.
        rebuild(c.w, c.h, c.mode);
        EXPECT_EQ(picw, c.want_w);
        EXPECT_EQ(pich, c.want_h);
        // picw1 and pich_1 are derived from the frame size, so a rebuild that changes the size has
        // to renew them too.
        EXPECT_EQ(picw1, picw / 2);
        EXPECT_EQ(pich_1, pich - 1);
        ASSERT_NE(hdcImage, nullptr);
        EXPECT_EQ(plat::surface_width(hdcImage), picw);
        EXPECT_EQ(plat::surface_height(hdcImage), pich);
        // The image shares the surface's memory and is no copy: what is drawn through the row
        // table lands directly in the bitmap that is presented.
        EXPECT_EQ(image.dptr, plat::surface_pixels(hdcImage));
        EXPECT_EQ(image.bi.biSizeImage, uint32_t(picw * pich));
        // The sign of the height carries the row order, as usual for a DIB: positive is bottom-up,
        // negative top-down.
        EXPECT_EQ(image.bi.biHeight, pich * Orientation);
        bool rows_ok = true;
        // Rows follow each other without padding. That fits the 4-byte row alignment of a DIB
        // because the width is a multiple of 16. One flag collects the result, so a wrong table
        // gives one failure instead of up to 2048.
        for (int y = 0; y < pich; y++) rows_ok = rows_ok && yaddar[y] == image.dptr + size_t(y) * picw;
        EXPECT_TRUE(rows_ok);
        EXPECT_NE(transa, nullptr);
        // Raised by the rebuild and lowered again by AppPaint, as the presentation test below
        // checks.
        EXPECT_EQ(ftsw, 1);
        EXPECT_EQ(bypassd, 0);
    }
}

TEST_F(ShellTest, RebuildClearsTheBitmapAndReplacesTransa) {
    ASSERT_TRUE(AppInit("/S"));
    rebuild(96, 100);
    // One fill covers the whole frame because the rows are contiguous. Any byte of the old picture
    // that survived the rebuild would show up as 42.
    std::memset(yaddar[0], 42, size_t(picw) * pich);
    // AppInit's rebuild has already left this at 0, so it is set again to see this rebuild clear
    // it.
    bypassd = 1;
    rebuild(48, 40);
    EXPECT_EQ(bypassd, 0);
    for (int y = 0; y < pich; y++)
        for (int x = 0; x < picw; x++) ASSERT_EQ(yaddar[y][x], 0);
}

TEST_F(ShellTest, FailedBitmapKeepsTheRowTableInsideTheOldOne) {
    ASSERT_TRUE(AppInit("/S"));
    rebuild(96, 100);
    file_no_obj = 1;                        // as if a scene were loaded
    // Only the next surface fails; the last rebuild of this test succeeds without any reset.
    pt::fail_next_surface();
    rebuild(640, 480);
    // The old 96 x 100 bitmap stays in use and the frame keeps its size.
    EXPECT_EQ(picw, 96);
    EXPECT_EQ(pich, 100);
    EXPECT_EQ(pich_1, 99);
    EXPECT_EQ(plat::surface_height(hdcImage), 100);
    EXPECT_EQ(yaddar[99], plat::surface_pixels(hdcImage) + 99 * 96);
    // Row 100 would start at byte 100 x 96 = 9600, just past the end of the old bitmap. A table
    // built for the 480 rows asked for would lead drawing code out of the buffer.
    EXPECT_EQ(yaddar[100], nullptr);
    EXPECT_EQ(file_no_obj, 0);              // nothing loaded, nothing drawn
    // The next rebuild that succeeds takes the new size.
    rebuild(640, 480);
    EXPECT_EQ(pich, 480);
    EXPECT_EQ(yaddar[479], plat::surface_pixels(hdcImage) + 479 * 640);
}

TEST_F(ShellTest, FailedFirstBitmapLeavesNoRowTable) {
    // Armed before AppInit, because its own rebuild makes the first surface. Start-up still
    // succeeds, so code that draws has to cope with a null surface and an empty row table.
    pt::fail_next_surface();
    ASSERT_TRUE(AppInit("/S"));
    EXPECT_EQ(hdcImage, nullptr);
    EXPECT_EQ(yaddar[0], nullptr);
    EXPECT_EQ(image.dptr, nullptr);
    EXPECT_EQ(file_no_obj, 0);
}

// The elapsed time must exceed kRestartAfter, not just reach it. In the wrap case the start lies
// 256 ms before the 32-bit counter returns to 0, so the later tick is the smaller number, yet the
// unsigned difference is still kRestartAfter + 1.
TEST_F(ShellTest, ThreeHourRestart) {
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t later;
        bool spawn_ok;
        bool restarts;
        bool ends;
    } cases[] = {
        {"exactly three hours", 1000, 1000 + kRestartAfter, true, false, false},
        {"one ms more", 1000, 1000 + kRestartAfter + 1, true, true, true},
        {"across the wrap", 0xFFFFFF00u, 0xFFFFFF00u + kRestartAfter + 1, true, true, true},
        {"the new copy fails to start", 1000, 1000 + kRestartAfter + 1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The space and the semicolon would split this path if it went through a shell; passed as
        // one argument it stays whole.
        write_ini("[Misc]\nInstallDirectory=/opt/my saver; rm -rf ~\n");
        pt::set_spawn_result(c.spawn_ok);
        // The start tick has to be in place before AppInit, since the three hours count from
        // there.
        pt::set_tick(c.start);
        ASSERT_TRUE(AppInit("/S"));
        pt::set_tick(c.later);
        pt::pump();
        // A start that fails is recorded as well, so the last case also expects one entry.
        ASSERT_EQ(pt::spawns().size(), c.restarts ? 1u : 0u);
        if (c.restarts) {
            // One program and its arguments, no command line for a shell.
            const std::string program = plat::join_path("/opt/my saver; rm -rf ~", kProgramFile);
            EXPECT_EQ(pt::spawns()[0].program, program);
            EXPECT_EQ(pt::spawns()[0].argv, (std::vector<std::string>{program, "/S"}));
        }
        EXPECT_EQ(ended(), c.ends);
        if (c.restarts && !c.ends) { EXPECT_EQ(FirstTime, c.later); }  // tries again in three hours
    }

    // A daemon's hack restarts in place, with its own arguments: the daemon
    // knows the saver by its process, and a copy beside it would outlive
    // the daemon's signal.
    fresh();
    write_ini("[Misc]\nInstallDirectory=/opt/k\n");
    // Writable arrays, because the arguments are passed as char*, the way main receives them.
    char prog[] = "kalmirax", root[] = "--root";
    char* args[] = {prog, root};
    plat::remember_arguments(2, args);
    pt::host_next_window();
    pt::set_tick(1000);
    ASSERT_TRUE(AppInit("/S"));
    pt::set_tick(1000 + kRestartAfter + 1);
    pt::pump();
    ASSERT_EQ(pt::spawns().size(), 1u);
    EXPECT_TRUE(pt::spawns()[0].replaces);
    // The first argument is the installed program's path, not the remembered name, and the
    // remembered --root takes the place of /S.
    EXPECT_EQ(pt::spawns()[0].argv,
              (std::vector<std::string>{plat::join_path("/opt/k", kProgramFile), "--root"}));
    // Leaves only the program name remembered, so --root does not carry over into what runs next
    // in this process.
    plat::remember_arguments(1, args);
}

// Presentation: the frame unscaled at (currpx, currpy) on black, bottom-up.
TEST_F(ShellTest, PresentsTheFrameAtItsPlace) {
    struct Case {
        int orientation;
        int screen_w, screen_h;
    } cases[] = {{1, 640, 480}, {-1, 640, 480}, {1, 2560, 1600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        fresh();
        pt::set_screen_size(c.screen_w, c.screen_h);
        pt::set_recommended_orientation(true, c.orientation);
        ASSERT_TRUE(AppInit("/S"));
        rebuild(96, 100);
        EXPECT_EQ(Orientation, c.orientation);
        currpx = 100;
        currpy = 50;
        // Row 0 white (index 255), every other row red (the cube's pure red).
        for (int y = 0; y < pich; y++) std::memset(yaddar[y], y == 0 ? 255 : 249, size_t(picw));
        // The screen starts in a colour other than black, so the black checks below can only pass
        // if AppPaint painted the surroundings itself.
        plat::fill_window(hwndApp, 0, 0, c.screen_w, c.screen_h, 7);  // what was on the screen
        plat::realise_palette(hpalApp, hwndApp);
        ASSERT_TRUE(AppPaint(hwndApp, nullptr));
        EXPECT_EQ(ftsw, 0);
        auto colour = [&](int x, int y) {
            plat::Colour k = pt::screen_colour(hwndApp, x, y);
            return (k.red << 16) | (k.green << 8) | k.blue;
        };
        int row0 = c.orientation > 0 ? 50 + 99 : 50;   // where buffer row 0 shows
        int other = c.orientation > 0 ? 50 : 50 + 99;
        EXPECT_EQ(colour(100, row0), 0xFFFFFF);
        EXPECT_EQ(colour(195, row0), 0xFFFFFF);
        EXPECT_EQ(colour(100, other), 0xFF0000);
        // Black around it, to the far corner of a screen wider than 2048.
        EXPECT_EQ(colour(99, 60), 0);
        EXPECT_EQ(colour(196, 60), 0);
        EXPECT_EQ(colour(150, 150), 0);
        EXPECT_EQ(colour(c.screen_w - 1, c.screen_h - 1), 0);
    }
}

// At x 600 only 40 of the 96 columns fit on the 640-wide screen, and at y -40 only 60 of the 100
// lines remain, 0 to 59. All rows are white, so the result does not depend on the row order.
TEST_F(ShellTest, PictureHalfOffTheScreenIsClipped) {
    ASSERT_TRUE(AppInit("/S"));
    rebuild(96, 100);
    for (int y = 0; y < pich; y++) std::memset(yaddar[y], 255, size_t(picw));
    plat::realise_palette(hpalApp, hwndApp);
    currpx = 600;
    currpy = -40;
    AppPaint(hwndApp, nullptr);
    EXPECT_EQ(pt::screen_colour(hwndApp, 639, 0).red, 255);
    EXPECT_EQ(pt::screen_colour(hwndApp, 600, 59).red, 255);
    EXPECT_EQ(pt::screen_colour(hwndApp, 600, 60).red, 0);
    EXPECT_EQ(pt::screen_colour(hwndApp, 599, 0).red, 0);
}

}  // namespace
}  // namespace kmx
