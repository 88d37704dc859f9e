// The headless backend: queue order, coalesced timers, repaint marks,
// clipped fills and copies, the emulated system palette, the cursor count,
// program starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/env.h"

namespace kmx::plat {
namespace {

std::vector<Message> got;

long record(Window* w, Msg msg, uintptr_t wp, intptr_t lp) {
    got.push_back({w, msg, wp, lp});
    return default_procedure(w, msg, wp, lp);
}

class Layer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(Backend::Headless));
        got.clear();
        ASSERT_TRUE(register_class({"T", record, ""}));
        w = create_window("T", "", 0, 0, 64, 32);
        ASSERT_NE(w, nullptr);
        got.clear();
    }
    void TearDown() override { shutdown(); }
    std::vector<Msg> kinds() const {
        std::vector<Msg> k;
        for (const Message& m : got) k.push_back(m.msg);
        return k;
    }
    Window* w = nullptr;
};

TEST_F(Layer, CreationSendsCreateThenSize) {
    got.clear();
    Window* v = create_window("T", "", 0, 0, 300, 200);
    ASSERT_EQ(kinds(), (std::vector<Msg>{Msg::Create, Msg::Size}));
    EXPECT_EQ(low_word(got[1].lparam), 300);
    EXPECT_EQ(high_word(got[1].lparam), 200);
    EXPECT_EQ(create_window("nope", "", 0, 0, 10, 10), nullptr);
    EXPECT_EQ(create_window("T", "", 0, 0, 0, 10), nullptr);
    destroy_window(v);
    EXPECT_FALSE(is_window(v));
    EXPECT_FALSE(post_message(v, Msg::User));
}

TEST_F(Layer, PostedBeforePaintBeforeTimer) {
    set_timer(w, 1, 100);
    testing::advance_tick(100);
    invalidate_window(w, true);
    invalidate_window(w, false);
    post_message(w, Msg::User, 1);
    post_message(w, Msg::User, 2);
    testing::pump();
    // Paint's default handling sends EraseBackground first (erase was asked once).
    EXPECT_EQ(kinds(), (std::vector<Msg>{Msg::User, Msg::User, Msg::Paint, Msg::EraseBackground,
                                         Msg::Timer}));
    EXPECT_EQ(got[0].wparam, 1u);
    EXPECT_EQ(got[4].wparam, 1u);
}

TEST_F(Layer, TimerTicksAreCoalesced) {
    EXPECT_EQ(set_timer(w, 7, 100), 7u);
    EXPECT_EQ(testing::timer_interval(w, 7), 100u);
    testing::advance_tick(99);
    EXPECT_EQ(testing::pump(), 0);
    testing::advance_tick(1);
    EXPECT_EQ(testing::pump(), 1);
    testing::advance_tick(5000);            // a long stall gives one tick, not fifty
    EXPECT_EQ(testing::pump(), 1);
    EXPECT_EQ(testing::pump(), 0);
    EXPECT_TRUE(kill_timer(w, 7));
    testing::advance_tick(5000);
    EXPECT_EQ(testing::pump(), 0);
    EXPECT_EQ(set_timer(w, 8, 0), 8u);      // 0 ms is taken as 1
    EXPECT_EQ(testing::timer_interval(w, 8), 1u);
}

TEST_F(Layer, CloseDestroysAndQuitStopsThePump) {
    post_message(w, Msg::Close);
    post_quit(3);
    post_message(w, Msg::User);
    testing::pump();
    EXPECT_EQ(kinds(), (std::vector<Msg>{Msg::Close, Msg::Destroy}));
    EXPECT_FALSE(is_window(w));
    EXPECT_TRUE(testing::quit_posted());
    EXPECT_EQ(testing::quit_code(), 3);
}

TEST_F(Layer, FillsAndCopiesAreClipped) {
    // A 4 x 3 surface, bottom-up: block row 0 is the picture's bottom row.
    Surface* s = create_surface(4, 3, 1);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) surface_pixels(s)[y * 4 + x] = uint8_t(10 * (y + 1) + x);
    fill_surface(s, 3, 2, 100, 100, 99);    // only (3, 2) is inside
    EXPECT_EQ(surface_pixels(s)[2 * 4 + 3], 99);
    EXPECT_EQ(surface_pixels(s)[2 * 4 + 2], 32);

    fill_window(w, -10, -10, 1000, 1000, 5);
    copy_to_window(w, s, 62, -1, 4, 3);     // two columns and one row fall off
    copy_to_window(w, s, -2, 30, 4, 3);     // two columns and one row fall off
    copy_to_window(w, s, 10, 10, 4, 3);
    present(w);
    std::vector<uint8_t> scr = testing::screen_indices(w);
    ASSERT_EQ(scr.size(), 64u * 32u);
    auto at = [&](int x, int y) { return scr[size_t(y) * 64 + x]; };
    EXPECT_EQ(at(0, 0), 5);
    // Bottom-up: picture row 0 is block row 2.
    EXPECT_EQ(at(10, 10), 30);
    EXPECT_EQ(at(13, 10), 99);
    EXPECT_EQ(at(10, 12), 10);
    EXPECT_EQ(at(62, 0), 20);               // picture row 1 at window row 0
    EXPECT_EQ(at(63, 1), 11);
    EXPECT_EQ(at(0, 30), 32);               // block column 2 at window column 0
    EXPECT_EQ(at(1, 31), 23);
    Surface* t = create_surface(4, 3, -1);  // top-down: block row 0 on top
    surface_pixels(t)[0] = 77;
    copy_to_window(w, t, 20, 20, 4, 3);
    present(w);
    EXPECT_EQ(testing::screen_indices(w)[20 * 64 + 20], 77);
    EXPECT_EQ(testing::presents(w), 2);
    destroy_surface(s);
    destroy_surface(t);
    EXPECT_EQ(create_surface(0, 5, 1), nullptr);
    EXPECT_EQ(create_surface(1 << 16, 1 << 16, 1), nullptr);
}

// The headless present copies only the chunks the layer flagged, so a
// change that went unflagged shows as a difference from a plain model of
// the window. Fills and copies at random places (partly off the window,
// both orientations, a width that is no multiple of the chunk), and copies
// that bring the same bytes again, which must mark nothing.
TEST_F(Layer, EveryChangeIsPresentedAndARepeatedCopyMarksNothing) {
    constexpr int W = 330, H = 70;
    Window* v = create_window("T", "", 0, 0, W, H);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> model(size_t(W) * H, 0);
    std::mt19937 rng(19);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int step = 0; step < 3000; step++) {
        const int op = pick(0, 9);
        if (op == 0) {
            const int x0 = pick(-20, W), y0 = pick(-20, H), x1 = x0 + pick(0, 90), y1 = y0 + pick(0, 40);
            const uint8_t index = uint8_t(pick(0, 3));
            fill_window(v, x0, y0, x1, y1, index);
            for (int y = std::max(y0, 0); y < std::min(y1, H); y++)
                for (int x = std::max(x0, 0); x < std::min(x1, W); x++) model[size_t(y) * W + x] = index;
        } else if (op <= 6) {
            const int sw = pick(1, 400), sh = pick(1, 40), orient = pick(0, 1) ? 1 : -1;
            const int px = pick(-sw, W), py = pick(-sh, H);
            Surface* s = create_surface(sw, sh, orient);
            ASSERT_NE(s, nullptr);
            // Mostly what the window shows there already, with a few
            // pixels changed: a frame that repeats most of the one before.
            uint8_t* pix = surface_pixels(s);
            for (int r = 0; r < sh; r++)
                for (int c = 0; c < sw; c++) {
                    const int x = px + c, y = py + r;
                    const bool inside = x >= 0 && x < W && y >= 0 && y < H;
                    uint8_t& b = pix[size_t(orient > 0 ? sh - 1 - r : r) * sw + c];
                    b = inside && pick(0, 30) ? model[size_t(y) * W + x] : uint8_t(pick(0, 255));
                }
            copy_to_window(v, s, px, py, sw, sh);
            for (int r = 0; r < sh; r++)
                for (int c = 0; c < sw; c++) {
                    const int x = px + c, y = py + r;
                    if (x >= 0 && x < W && y >= 0 && y < H)
                        model[size_t(y) * W + x] = pix[size_t(orient > 0 ? sh - 1 - r : r) * sw + c];
                }
            if (pick(0, 3) == 0) {
                present(v);
                copy_to_window(v, s, px, py, sw, sh);
                EXPECT_GE(v->dirty_x0, v->dirty_x1) << "step " << step << ": the same bytes again marked a change";
            }
            destroy_surface(s);
        } else {
            present(v);
            ASSERT_EQ(testing::screen_indices(v), model) << "step " << step;
        }
    }
}

// A copy flags exactly the chunks whose bytes changed, whatever else the
// row holds: a row changed from its start on, one changed at its last
// column only, a picture placed off the chunk grid and off the window's
// left edge; the dirty rectangle spans the flagged chunks (clipped to the
// picture and the window).
TEST_F(Layer, ACopyFlagsExactlyTheChunksThatChanged) {
    constexpr int W = 330, H = 3;       // chunks 0..5, the last 10 columns wide
    struct Case {
        const char* what;
        int px;                         // the picture's left edge in the window
        std::vector<int> columns;       // window columns given a new index in row 1
        std::vector<int> chunks;        // the chunks flagged in row 1
        int x0, x1;                     // the dirty rectangle's columns
    };
    const Case cases[] = {
        {"nothing", 0, {}, {}, 0, 0},
        {"one pixel", 0, {100}, {1}, 64, 128},
        {"the first four chunks and the sixth", 0, {0, 64, 130, 255, 329}, {0, 1, 2, 3, 5}, 0, 330},
        {"every chunk from the start", 0, {0, 64, 128, 192, 256, 320}, {0, 1, 2, 3, 4, 5}, 0, 330},
        {"the last column", 0, {329}, {5}, 320, 330},
        {"chunk edges", 0, {63, 64}, {0, 1}, 0, 128},
        {"off the grid", 37, {37, 200}, {0, 3}, 37, 256},
        {"off the left edge", -50, {0, 63, 270}, {0, 4}, 0, 280},
    };
    for (const Case& c : cases) {
        Window* v = create_window("T", "", 0, 0, W, H);
        ASSERT_NE(v, nullptr);
        Surface* s = create_surface(W, H, -1);
        ASSERT_NE(s, nullptr);
        fill_surface(s, 0, 0, W, H, 9);
        copy_to_window(v, s, c.px, 0, W, H);
        present(v);
        for (int x : c.columns) surface_pixels(s)[W + x - c.px] = 10;
        copy_to_window(v, s, c.px, 0, W, H);
        std::vector<int> flagged;
        for (int y = 0; y < H; y++)
            for (int k = 0; k < chunks(W); k++)
                if (changed_row(v, y)[k]) {
                    EXPECT_EQ(y, 1) << c.what;
                    flagged.push_back(k);
                }
        EXPECT_EQ(flagged, c.chunks) << c.what;
        if (c.chunks.empty()) {
            EXPECT_GE(v->dirty_x0, v->dirty_x1) << c.what;
        } else {
            EXPECT_EQ(v->dirty_x0, c.x0) << c.what;
            EXPECT_EQ(v->dirty_x1, c.x1) << c.what;
            EXPECT_EQ(v->dirty_y0, 1) << c.what;
            EXPECT_EQ(v->dirty_y1, 2) << c.what;
        }
        present(v);
        std::vector<uint8_t> want(size_t(W) * H, 0);
        for (int y = 0; y < H; y++)
            for (int x = std::max(c.px, 0); x < std::min(W, c.px + W); x++) want[size_t(y) * W + x] = 9;
        for (int x : c.columns) want[W + x] = 10;
        EXPECT_EQ(testing::screen_indices(v), want) << c.what;
        destroy_surface(s);
        destroy_window(v);
    }
}

// A copy after a word compares only the columns the word names, and only
// when the window's screen is still what the last copy of that surface left
// there: the same place and size, nothing drawn into the window since, one
// word since that copy. The probe is a change the word leaves out: a
// trusted word hides it, every other case shows it.
TEST_F(Layer, AWordedCopyComparesOnlyTheNamedColumnsOfAScreenItMade) {
    constexpr int W = 330, H = 6;
    enum Between { kNothing, kFillWindow, kMoved, kTwoWords, kFillSurface, kNullWord, kOtherSurface };
    struct Case {
        const char* what;
        Between between;
        bool trusted;
    };
    const Case cases[] = {
        {"one word", kNothing, true},
        {"the window drawn into", kFillWindow, false},
        {"the picture moved", kMoved, false},
        {"two words", kTwoWords, false},
        {"the surface filled", kFillSurface, false},
        {"a word of anything", kNullWord, false},
        {"another surface copied", kOtherSurface, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window* v = create_window("T", "", 0, 0, W, H);
        Surface* s = create_surface(W, H, -1);
        ASSERT_TRUE(v && s);
        fill_surface(s, 0, 0, W, H, 9);
        copy_to_window(v, s, 0, 0, W, H);
        if (c.between == kOtherSurface) {
            Surface* o = create_surface(W, H, -1);
            copy_to_window(v, o, 0, 0, W, H);
            destroy_surface(o);
            copy_to_window(v, s, 0, 0, W, H);
            surface_changed(s, nullptr);    // the word is for the other surface's screen
        }
        present(v);
        if (c.between == kFillWindow) fill_window(v, 300, 0, 330, H, 3);
        if (c.between == kTwoWords) surface_changed(s, nullptr);
        // Row 2 changes at column 100, named; row 4 at column 200, not.
        int32_t word[H][2];
        for (auto& r : word) r[0] = INT32_MAX, r[1] = -1;
        word[2][0] = 90, word[2][1] = 110;
        surface_pixels(s)[2 * W + 100] = 50;
        surface_pixels(s)[4 * W + 200] = 60;
        surface_changed(s, c.between == kNullWord ? nullptr : word);
        if (c.between == kFillSurface) fill_surface(s, 0, 5, 1, 6, 9);
        const int x = c.between == kMoved ? -1 : 0;
        copy_to_window(v, s, x, 0, W, H);
        present(v);
        const std::vector<uint8_t> scr = testing::screen_indices(v);
        EXPECT_EQ(scr[2 * W + 100 + x], 50);
        EXPECT_EQ(scr[4 * W + 200 + x], c.trusted ? 9 : 60);
        EXPECT_EQ(scr[0 * W + 310], 9);     // the filled window is the picture again
        destroy_surface(s);
        destroy_window(v);
    }
}

TEST_F(Layer, RealisingCountsChangedEntriesAndTellsTheWindows) {
    Colour pal[kPaletteSize] = {};
    for (int i = 0; i < kPaletteSize; i++) pal[i] = {uint8_t(i), 0, 0, 4};
    Palette* p = create_palette(pal);
    clear_system_palette();
    testing::pump();
    got.clear();
    EXPECT_EQ(realise_palette(p, w), 255);  // entry 0 was black already
    EXPECT_EQ(realise_palette(p, w), 0);
    testing::pump();
    ASSERT_EQ(kinds(), (std::vector<Msg>{Msg::PaletteChanged}));
    EXPECT_EQ(window_of(got[0].wparam), w);
    Colour sys[kPaletteSize];
    system_palette(sys);
    EXPECT_EQ(sys[200].red, 200);
    EXPECT_EQ(sys[200].flags, 0);
    fill_window(w, 0, 0, 1, 1, 200);
    present(w);
    EXPECT_EQ(testing::screen_colour(w, 0, 0).red, 200);
    EXPECT_EQ(clear_system_palette(), 255);
    EXPECT_EQ(testing::screen_colour(w, 0, 0).red, 0);  // shown through the new palette
    destroy_palette(p);
}

TEST_F(Layer, CursorCountAndRecordedServices) {
    EXPECT_EQ(cursor_count(), 0);
    EXPECT_EQ(show_cursor(false), -1);
    EXPECT_EQ(show_cursor(false), -2);
    EXPECT_EQ(show_cursor(true), -1);

    EXPECT_EQ(message_box(w, "text", "Caption", BoxButtons::YesNo, BoxIcon::Stop), BoxAnswer::Yes);
    testing::set_message_box_answer(BoxAnswer::No);
    EXPECT_EQ(message_box(nullptr, "t2", "c2", BoxButtons::YesNo), BoxAnswer::No);
    ASSERT_EQ(testing::message_boxes().size(), 2u);
    EXPECT_EQ(testing::message_boxes()[0].owner, w);
    EXPECT_EQ(testing::message_boxes()[0].caption, "Caption");
    EXPECT_EQ(testing::message_boxes()[0].icon, BoxIcon::Stop);

    EXPECT_TRUE(spawn_program("/opt/k k/kalmirax", {"/opt/k k/kalmirax", "/S; rm -rf ~"}));
    ASSERT_EQ(testing::spawns().size(), 1u);
    EXPECT_EQ(testing::spawns()[0].argv[1], "/S; rm -rf ~");
    testing::set_spawn_result(false);
    EXPECT_FALSE(spawn_program("/x", {}));

    testing::set_tick(0xFFFFFFF0u);
    EXPECT_EQ(tick_count(), 0xFFFFFFF0u);
    testing::advance_tick(0x20);
    EXPECT_EQ(tick_count(), 0x10u);
}

#ifndef _WIN32
TEST(Spawn, ArgumentsReachTheProgramVerbatim) {
    // No shell sees them: ";" and "$(...)" are plain characters to test(1).
    EXPECT_EQ(run_program("/usr/bin/test", {"test", "a;$(false)", "=", "a;$(false)"}), 0);
    EXPECT_EQ(run_program("/usr/bin/test", {"test", "a", "=", "b"}), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_program("/nonexistent/program", {"x"}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": cannot start /nonexistent/program: No such file or directory\n");
}
#endif

}  // namespace
}  // namespace kmx::plat
