// raster_frame.h -- a small frame buffer with guard bytes, and material
// tables, for rasterizer and clipper tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dib/framebuf.h"
#include "dib/httables.h"
#include "render/raster/raster.h"

namespace kmx::test {

// Owns picw x pich bytes and the transparency plane, each between guard
// areas, and points the frame-buffer globals at them.
class TestFrame {
public:
    static constexpr int kGuard = 4096;
    static constexpr uint8_t kGuardByte = 0xA5;
    // A byte the dither never writes: marks pixels no rasterizer touched.
    static constexpr uint8_t kUntouched = 7;

    TestFrame(int w, int h, uint8_t fill = kUntouched)
        : w_(w), h_(h), pix_(size_t(w) * h + 2 * kGuard, kGuardByte),
          marks_(size_t(w) * h + 2 * kGuard, kGuardByte) {
        framebuf_attach(w, h, pix_.data() + kGuard, marks_.data() + kGuard);
        clear(fill);
    }
    // Points the row addresses and the transparency plane back here, for a
    // test that draws into two frames of one size in turn.
    void select() {
        for (int y = 0; y < h_; y++) yaddar[y] = &at(0, y);
        transa = marks_.data() + kGuard;
    }
    void clear(uint8_t fill = kUntouched) {
        std::memset(pix_.data() + kGuard, fill, size_t(w_) * h_);
        std::memset(transa, 0, size_t(w_) * h_);
    }
    uint8_t at(int x, int y) const { return pix_[kGuard + size_t(y) * w_ + x]; }
    uint8_t& at(int x, int y) { return pix_[kGuard + size_t(y) * w_ + x]; }
    uint8_t mark(int x, int y) const { return marks_[kGuard + size_t(y) * w_ + x]; }
    std::vector<uint8_t> pixels() const {
        return {pix_.begin() + kGuard, pix_.begin() + kGuard + size_t(w_) * h_};
    }
    std::vector<uint8_t> marks() const {
        return {marks_.begin() + kGuard, marks_.begin() + kGuard + size_t(w_) * h_};
    }
    bool guards_intact() const {
        for (int i = 0; i < kGuard; i++) {
            size_t hi = kGuard + size_t(w_) * h_ + i;
            if (pix_[i] != kGuardByte || pix_[hi] != kGuardByte) return false;
            if (marks_[i] != kGuardByte || marks_[hi] != kGuardByte) return false;
        }
        return true;
    }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    std::vector<uint8_t> pix_, marks_;
};

// One material's tables, with plausible contents: shading darkens toward
// shade 0, highlight row 0 returns its input and higher rows brighten, the
// blend tables mix the colour behind with the shade, and an 8 x 8 map of
// distinct colours covers the coordinate range once.
struct TestMaterial {
    static constexpr int kMap = 8;
    std::unique_ptr<litea> lt = std::make_unique<litea>();
    std::unique_ptr<hilitea> ht = std::make_unique<hilitea>();
    std::unique_ptr<litea> tr = std::make_unique<litea>(), tg = std::make_unique<litea>(),
                           tb = std::make_unique<litea>();
    std::unique_ptr<textia> ti = std::make_unique<textia>();
    std::unique_ptr<texta> ta = std::make_unique<texta>();
    std::vector<uint8_t> map = std::vector<uint8_t>(kMap * kMap * 3);

    TestMaterial() {
        for (int n = 0; n < 256; n++)
            for (int c = 0; c < 256; c++) {
                lt->lti[n][c] = uint8_t(c * n / 255);
                tr->lti[n][c] = uint8_t((c + n) / 2);
                tg->lti[n][c] = uint8_t(255 - (c + n) / 2);
                tb->lti[n][c] = uint8_t(c * n / 255);
            }
        for (int h = 0; h < 32; h++)
            for (int v = 0; v < 256; v++) ht->hli[h][v] = v + (255 - v) * h / 31;
        for (int i = 0; i < kMap * kMap; i++) {
            map[3 * i + 0] = uint8_t(40 + 25 * (i % kMap));     // blue
            map[3 * i + 1] = uint8_t(30 * (i / kMap));          // green
            map[3 * i + 2] = uint8_t(255 - 3 * i);              // red
        }
        for (int u = 0; u < 16384; u++) {
            ti->api[u] = 3 * (u * kMap / 16384);
            ta->ap[u] = map.data() + 3 * kMap * (u * kMap / 16384);
        }
    }
    // Points the per-material globals at these tables, with colour (r, g, b).
    void install(uint8_t r = 200, uint8_t g = 120, uint8_t b = 60) const {
        pred = r;
        pgreen = g;
        pblue = b;
        ptl = lt.get();
        pth = ht.get();
        ptr = tr.get();
        ptg = tg.get();
        ptb = tb.get();
        pti = ti.get();
        pta = ta.get();
    }
    // Texel (red, green, blue) of coordinates (u, v), both in 0..16383.
    const uint8_t* texel(int u, int v) const { return ta->ap[v] + ti->api[u]; }
};

}  // namespace kmx::test
