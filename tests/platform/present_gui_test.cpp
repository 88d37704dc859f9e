// The desktop's present under a real display (scripts/test runs these under
// Xvfb): after frames that change a few scattered pixels, and after a new
// palette that changes none, every pixel of the screen shows the colour of
// its index.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/ppm.h"
#include "support/tempdir.h"

namespace kmx::plat {
namespace {

void settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Message m;
    while (std::chrono::steady_clock::now() < until) {
        while (peek_message(m)) dispatch(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Every pixel of the screenshot against the colours of the window's indices;
// the number of pixels that differ (0 when the screen is right).
long wrong_pixels(const test::TempDir& dir, const std::vector<uint8_t>& indices, const Colour* pal, int w, int h) {
    const std::string shot = dir.file("screen.ppm");
    if (run_program("/usr/bin/import", {"import", "-window", "root", "-depth", "8", "ppm:" + shot}) != 0) return -1;
    test::Ppm p;
    if (!test::read_ppm(shot, p) || p.w < w || p.h < h) return -1;
    long wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const Colour c = pal[indices[size_t(y) * w + x]];
            wrong += p.at(x, y) != (uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        }
    return wrong;
}

TEST(PresentGui, TheScreenShowsEveryChangeAndANewPalette) {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "no display";
    test::TempDir dir;
    ASSERT_TRUE(start(Backend::Desktop));
    ASSERT_TRUE(register_class({"T", default_procedure, ""}));
    int sw = 0, sh = 0;
    screen_size(&sw, &sh);
    Window* w = create_window("T", "", 0, 0, sw, sh);
    ASSERT_NE(w, nullptr);
    show_window(w);
    Colour pal[kPaletteSize], other[kPaletteSize];
    for (int i = 0; i < kPaletteSize; i++) {
        pal[i] = {uint8_t(i), uint8_t(i * 37), uint8_t(255 - i), 0};
        other[i] = {uint8_t(i * 11), uint8_t(255 - i), uint8_t(i * 5), 0};
    }
    Palette* p = create_palette(pal);
    realise_palette(p, w);
    settle(300);

    // A top-down frame of the screen's size, then the same with pixels
    // changed at chunk edges, in the last column and at random.
    Surface* s = create_surface(sw, sh, -1);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> frame(size_t(sw) * sh);
    std::mt19937 rng(5);
    for (uint8_t& b : frame) b = uint8_t(rng());
    std::copy(frame.begin(), frame.end(), surface_pixels(s));
    copy_to_window(w, s, 0, 0, sw, sh);
    present(w);
    settle(100);
    for (int y : {0, 1, sh / 2, sh - 1})
        for (int x : {0, 63, 64, 127, 128, sw / 2, sw - 1}) frame[size_t(y) * sw + x] ^= 0x5A;
    for (int i = 0; i < 500; i++) frame[rng() % frame.size()] = uint8_t(rng());
    std::copy(frame.begin(), frame.end(), surface_pixels(s));
    copy_to_window(w, s, 0, 0, sw, sh);
    present(w);
    settle(200);
    EXPECT_EQ(wrong_pixels(dir, frame, pal, sw, sh), 0) << "after the changed frame";

    // Runs of changed chunks of every length from one to a whole row, each
    // starting and ending anywhere in a chunk, beside rows that keep theirs.
    for (int y = 0; y < sh; y += 3) {
        const int len = 1 + (y / 3) % (sw / 64 + 1), start = (y * 37) % std::max(1, sw - len * 64);
        for (int x = start; x < std::min(sw, start + len * 64 - (y % 5)); x++) frame[size_t(y) * sw + x] ^= 0x33;
    }
    std::copy(frame.begin(), frame.end(), surface_pixels(s));
    copy_to_window(w, s, 0, 0, sw, sh);
    present(w);
    settle(200);
    EXPECT_EQ(wrong_pixels(dir, frame, pal, sw, sh), 0) << "after runs of changed chunks";

    // The same indices through another palette: all of the screen again.
    Palette* q = create_palette(other);
    realise_palette(q, w);
    present(w);
    settle(200);
    EXPECT_EQ(wrong_pixels(dir, frame, other, sw, sh), 0) << "after the new palette";

    // What reaches the screen between two presents besides one whole copy:
    // a picture at odd places beside fills (a chunk half picture, half
    // fill), two copies before one present, and a new palette realised after
    // the copy, before the present.
    const int pw = std::min(200, sw - 80), ph = std::min(100, sh - 40);
    Surface* pic = create_surface(pw, ph, 1);
    ASSERT_NE(pic, nullptr);
    std::vector<uint8_t> picture(size_t(pw) * ph);
    auto put = [&](int px, int py) {               // the bottom-up picture into the model of the screen
        std::copy(picture.begin(), picture.end(), surface_pixels(pic));
        copy_to_window(w, pic, px, py, pw, ph);
        for (int r = 0; r < ph; r++)
            for (int c = 0; c < pw; c++) frame[size_t(py + r) * sw + px + c] = picture[size_t(ph - 1 - r) * pw + c];
    };
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t index) {
        fill_window(w, x0, y0, x1, y1, index);
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) frame[size_t(y) * sw + x] = index;
    };
    struct Step {
        const char* name;
        int x, y;                       // the picture's place
        bool fill_all, fill_before, twice, new_palette;
    } steps[] = {
        {"a picture at an odd column on a filled screen", 37, 21, true, false, false, false},
        {"moved: its last place filled first", 101, 30, false, true, false, false},
        {"copied twice, changed between, one present", 101, 30, false, false, true, false},
        {"a new palette after the copy", 70, 33, false, true, false, true},
        {"the first palette again, moved", 3, 9, false, true, false, true},
    };
    int lastx = 0, lasty = 0;
    const Colour* showing = other;
    for (const Step& t : steps) {
        SCOPED_TRACE(t.name);
        for (uint8_t& b : picture) b = uint8_t(rng());
        if (t.fill_all) fill(0, 0, sw, sh, 7);
        if (t.fill_before) fill(lastx, lasty, lastx + pw, lasty + ph, 0);
        put(t.x, t.y);
        if (t.twice) {
            for (size_t i = 0; i < picture.size(); i += 3) picture[i] ^= 0x21;
            put(t.x, t.y);
        }
        if (t.new_palette) {
            showing = showing == other ? pal : other;
            realise_palette(showing == pal ? p : q, w);
        }
        present(w);
        settle(200);
        EXPECT_EQ(wrong_pixels(dir, frame, showing, sw, sh), 0);
        lastx = t.x, lasty = t.y;
    }

    destroy_surface(pic);
    destroy_surface(s);
    destroy_palette(p);
    destroy_palette(q);
    shutdown();
}

}  // namespace
}  // namespace kmx::plat
