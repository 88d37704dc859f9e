// The frame renderer's corner pass (cornerrun) against corner, for what it
// works out from vertex normals four points at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dib/framebuf.h"
#include "render/frame/triangle.h"
#include "render/math/math.h"
#include "scene/entry.h"
#include "support/corner_run.h"

namespace kmx {
namespace {

// With vertex normals the corner pass works out the light shade and the
// highlight four points at a time: each corner gets the shade, highlight
// (and, transparent, facing shade) corner gives it. Random light and
// highlight columns and thresholds (below 0, near and at 1, above it, NaN),
// normals of every length, zero, along an axis, huge, infinite and NaN.
template <int T>
void checkcornershades() {
    SCOPED_TRACE(T);
#ifdef NDEBUG
    constexpr int kRuns = 20000;
#else
    constexpr int kRuns = 2000;
#endif
    using namespace frame_detail;
    std::mt19937 rng(20261227 + T);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    picw = 640, pich = 480;
    framebuf_derive();
    camd = float(pich / 2);
    calcvt();
    float* const tc[] = {&tc11, &tc12, &tc13, &tc21, &tc22, &tc23,
                         &tc31, &tc32, &tc33, &tc41, &tc42, &tc43};
    for (int k = 0; k < 12; k++) *tc[k] = k % 4 == 0 ? 1.0f : 0.0f;
    constexpr int kPoints = 64;
    std::vector<float> pts(6 * kPoints);
    std::vector<kept_tri_s> tris(kOrderRun);
    std::vector<corner_s> slots(kPoints);
    mem_render_entry_s e{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    long lit = 0, highlit = 0, full = 0;
    for (int r = 0; r < kRuns; r++) {
        // A light column of unit length or not, with an offset now and then.
        lc11 = uni(-1.0f, 1.0f), lc21 = uni(-1.0f, 1.0f), lc31 = uni(-1.0f, 1.0f);
        lc41 = pick(4) == 0 ? uni(-0.5f, 0.5f) : 0.0f;
        e.hc11 = uni(-1.0f, 1.0f), e.hc21 = uni(-1.0f, 1.0f), e.hc31 = uni(-1.0f, 1.0f);
        e.hc41 = pick(4) == 0 ? uni(-0.5f, 0.5f) : 0.0f;
        e.rc11 = uni(-1.0f, 1.0f), e.rc21 = uni(-1.0f, 1.0f), e.rc31 = uni(-1.0f, 1.0f);
        const float thresholds[] = {uni(0.0f, 1.0f), uni(0.9f, 1.0f), uni(-1.0f, 0.0f), 0.0f,
                                    1.0f, 1.5f, 0.99999994f, nan, -inf};
        hlth = thresholds[pick(9)];
        for (int p = 0; p < kPoints; p++) {
            float* u = &pts[6 * size_t(p)];
            u[0] = uni(-1.0f, 1.0f), u[1] = uni(-1.0f, 1.0f), u[2] = uni(1.0f, 10.0f);
            float n[3] = {uni(-1.0f, 1.0f), uni(-1.0f, 1.0f), uni(-1.0f, 1.0f)};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            float scale = len > 0.0f ? 1.0f / len : 0.0f;
            switch (pick(10)) {
            case 0: scale *= uni(0.0f, 3.0f); break;           // not unit length
            case 1: scale = 0.0f; break;                        // zero
            case 2: n[0] = n[1] = n[2] = 0.0f, n[pick(3)] = pick(2) ? 1.0f : -1.0f, scale = 1.0f; break;
            case 3: scale = 1e30f; break;                       // huge
            case 4: n[pick(3)] = pick(2) ? nan : inf, scale = 1.0f; break;
            default: break;
            }
            for (int i = 0; i < 3; i++) u[3 + i] = n[i] * scale;
        }
        std::vector<int> run;
        const cornercache_s cc = test::random_run(pick, tris, slots, pts, r, &run);
        const int m = static_cast<int>(run.size());
        cornerrun<T>(&e, cc, run.data(), m);
        for (int j = 0; j < m; j++)
            for (int i = 0; i < 3; i++) {
                const int p = tris[size_t(j)].pt[i];
                const corner_s& got = slots[size_t(p)];
                corner_s want{};
                const float* u = &pts[6 * size_t(p)];
                corner<T, false>(&e, u[0], u[1], u[2], u[3], u[4], u[5], want);
                ASSERT_EQ(got.sn, want.sn) << "run " << r << " point " << p;
                ASSERT_EQ(got.hl, want.hl) << "run " << r << " point " << p << " threshold " << hlth;
                if (T == 150) {
                    ASSERT_EQ(got.fs, want.fs) << "run " << r << " point " << p;
                }
                lit += want.sn > 0;
                highlit += want.hl > 0;
                full += want.sn == 255 || want.hl == 31;
            }
    }
    EXPECT_GT(lit, 0);
    EXPECT_GT(highlit, lit / 20);
    EXPECT_GT(full, 0);
    hlth = 0.0f;
}

TEST(CornerPass, ShadesAndHighlightsAreThoseOfCorner) {
    checkcornershades<100>();
    checkcornershades<150>();
}

}  // namespace
}  // namespace kmx
