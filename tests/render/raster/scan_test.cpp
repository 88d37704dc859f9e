// The arithmetic the scan walk relies on, against the plain forms it stands
// for: the reciprocal step against division, and the paired span loops
// against one accumulator per quantity.
#include "render/raster/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/raster_frame.h"

namespace kmx {
namespace {

// The rule the step stands for: (diff * 65536) / d truncated toward zero,
// diff * 65536 itself for d <= 0.
int64_t plainstep(int64_t diff, int d) { return d <= 0 ? diff * 65536 : (diff * 65536) / d; }

// Every row or column count a frame can have, with the differences at the
// edges of each quotient and of the magnitudes the walk steps (a shifted
// magnitude below 2^52), and random ones between.
TEST(ScanStep, ReciprocalEqualsDivisionForEveryCountBelow2048) {
    std::mt19937_64 rng(20261225);
    constexpr int64_t kMaxDiff = (int64_t(1) << 36) - 1;
    for (int d = -3; d < kMaxFrameSide + 3; d++) {
        const int64_t k = d > 0 ? d : 1;
        std::vector<int64_t> diffs = {0, 1, k - 1, k, k + 1, 32767, 65535, 65536,
                                      int64_t(1) << 31, (int64_t(1) << 32) + 1, kMaxDiff,
                                      kMaxDiff / k * k, kMaxDiff / k * k - 1};
        for (int i = 0; i < 64; i++) diffs.push_back(int64_t(rng() % uint64_t(kMaxDiff + 1)));
        for (int64_t v : diffs)
            for (int64_t diff : {v, -v}) {
                ASSERT_EQ(scan::step(diff, d), plainstep(diff, d)) << "diff " << diff << " d " << d;
            }
    }
}

// A member that records what every pixel of a span receives.
template <bool N, bool H, bool T, bool PairT>
struct Probe : scan::Base<Probe<N, H, T, PairT>> {
    static constexpr const char* name = "probe";
    static constexpr bool lerpN = N, lerpH = H, lerpT = T, pairT = PairT;
    struct Px {
        int x, n, h;
        int64_t tx, ty;
        bool operator==(const Px&) const = default;
    };
    // Held by pointer, so that the probe is copied as a member is.
    std::vector<Px>* got;
    // The span is drawn on row 0: the column is the byte's place in it, and
    // the offset the pixel receives is that column modulo 8.
    template <bool Check = false>
    void pixel(uint8_t* row, int x, const scan::DitherRow&, const scan::Reading& r) {
        const int col = int(row + x - yaddar[0]);
        got->push_back({(x - col) % 8 == 0 ? col : -1, N ? r.n : 0, H ? r.h : 0, T ? r.tx : 0, T ? r.ty : 0});
    }
    // One accumulator per quantity, read then advanced: the plain loop.
    static std::vector<Px> plain(const scan::Reading& L, const scan::Reading& R) {
        std::vector<Px> v;
        const int w = R.x - L.x;
        if (N && w == 0) return {{L.x, N ? L.n : 0, H ? L.h : 0, T ? L.tx : 0, T ? L.ty : 0}};
        scan::SpanAcc<Probe> a(L, R, w);
        for (int x = L.x; x <= R.x; x++) {
            scan::Reading r = a.next();
            v.push_back({x, N ? r.n : 0, H ? r.h : 0, T ? r.tx : 0, T ? r.ty : 0});
        }
        return v;
    }
};

template <class M>
void checkspans(const char* name, int nhmin, int nhmax) {
    SCOPED_TRACE(name);
    test::TestFrame f(kMaxFrameSide, 1);
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    for (int i = 0; i < 3000; i++) {
        scan::Reading L{}, R{};
        const int w = i < 64 ? i : (i % 3 == 0 ? pick(0, 2047) : pick(0, 40));
        L.x = pick(0, kMaxFrameSide - 1 - w), R.x = L.x + w;
        L.n = pick(nhmin, nhmax), R.n = pick(nhmin, nhmax);
        L.h = pick(nhmin, nhmax), R.h = pick(nhmin, nhmax);
        // Texture ends inside the map (the paired loops), at its edges, and
        // now and then outside it (the checked loop).
        auto coord = [&] {
            int k = pick(0, 9);
            return int64_t(k == 0 ? 0 : k == 1 ? 16383 : k == 2 ? pick(-40000, 60000) : pick(0, 16383));
        };
        L.tx = coord(), R.tx = coord(), L.ty = coord(), R.ty = coord();
        std::vector<typename M::Px> got;
        M m;
        m.got = &got;
        scan::span(m, 0, L, R);
        ASSERT_EQ(got, M::plain(L, R)) << "span " << L.x << ".." << R.x << " n " << L.n << ".."
                                         << R.n << " h " << L.h << ".." << R.h << " tx " << L.tx
                                         << ".." << R.tx << " ty " << L.ty << ".." << R.ty;
    }
}

TEST(ScanSpan, PairedLoopsEqualThePlainLoop) {
    // Shade, highlight and coordinates paired; a shade or highlight outside
    // 0..32767 (a negative one here) leaves only the coordinates paired. The
    // advance after a span's last pixel may add a whole step again, so a
    // span's ends stay within 16383 of each other to keep the 32-bit
    // accumulators in range.
    checkspans<Probe<true, true, true, false>>("smooth, highlight, map", 0, 255);
    checkspans<Probe<true, true, true, false>>("smooth, highlight, map, up to 16383", 0, 16383);
    checkspans<Probe<true, true, true, false>>("smooth, highlight, map, negative values", -8192, 8191);
    checkspans<Probe<true, false, true, false>>("smooth, map", 0, 255);
    checkspans<Probe<false, false, true, true>>("flat map, paired coordinates", 0, 0);
    checkspans<Probe<false, false, true, false>>("flat map", 0, 0);
    checkspans<Probe<true, true, false, false>>("smooth, highlight", 0, 255);
}

// A member that records every span the walk hands it, with what it reads.
template <bool N, bool H, bool T>
struct SpanProbe : scan::Base<SpanProbe<N, H, T>> {
    static constexpr const char* name = "spanprobe";
    static constexpr bool lerpN = N, lerpH = H, lerpT = T, moveN = N, moveH = H, moveT = T;
    struct Span {
        int y, lx, rx, ln, rn, lh, rh;
        int64_t ltx, rtx, lty, rty;
        bool operator==(const Span&) const = default;
    };
    std::vector<Span> got;
    void span(int y, const scan::Reading& L, const scan::Reading& R) {
        got.push_back({y, L.x, R.x, N ? L.n : 0, N ? R.n : 0, H ? L.h : 0, H ? R.h : 0,
                       T ? L.tx : 0, T ? R.tx : 0, T ? L.ty : 0, T ? R.ty : 0});
    }
};

// The plain walk: every edge stepped, every row of both parts visited.
template <class M>
void plainwalk(M& m, const scan::Vtx v[3]) {
    constexpr int kAll = 1 << 30;
    scan::Edge<M> e1, e2;
    e1.start(v[0], v[2], kAll);
    e2.start(v[0], v[1], kAll);
    int y = v[0].y;
    for (; y <= v[1].y; ++y) {
        scan::Reading a = e1.next(), b = e2.next();
        if (band_count > 1 && !scan::inband(y)) continue;
        if (a.x < b.x) m.span(y, a, b); else m.span(y, b, a);
    }
    e2.start(v[1], v[2], kAll);
    for (; y <= v[2].y; ++y) {
        scan::Reading a = e1.next(), b = e2.next();
        if (band_count > 1 && !scan::inband(y)) continue;
        if (a.x < b.x) m.span(y, a, b); else m.span(y, b, a);
    }
}

// The walk's shortcuts (triangles of one to three rows drawn from their
// corners' readings, steps of edges read once) against the plain walk: random triangles, most within one to three rows as a
// tessellated model gives them, some larger, with and without bands.
template <class M>
void checkwalks(const char* name) {
    SCOPED_TRACE(name);
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    int onerow = 0, tworows = 0;
    for (int i = 0; i < 30000; i++) {
        band_count = i % 4 == 0 ? pick(2, 5) : 1;
        for (bool& b : band_mine) b = pick(0, 1) != 0;
        scan::Vtx v[3];
        const int rows = i % 5 == 0 ? pick(0, 300) : i % 5 == 1 ? 0 : pick(0, 3);
        const int y = pick(0, kMaxFrameSide - 1 - rows);
        for (scan::Vtx& p : v)
            p = {pick(0, kMaxFrameSide - 1), y + pick(0, rows), pick(0, 255), pick(0, 31),
                 pick(-40000, 60000), pick(-40000, 60000)};
        // Sorted by row as the walk expects.
        std::sort(v, v + 3, [](const scan::Vtx& a, const scan::Vtx& b) { return a.y < b.y; });
        onerow += v[0].y == v[2].y;
        tworows += v[2].y - v[0].y == 1;
        M a, b;
        scan::walk(a, v);
        plainwalk(b, v);
        ASSERT_EQ(a.got, b.got) << "triangle " << i;
    }
    band_count = 1;
    EXPECT_GT(onerow, 5000);
    EXPECT_GT(tworows, 3000);
}

TEST(ScanWalk, ShortcutsEqualThePlainWalk) {
    checkwalks<SpanProbe<true, true, true>>("smooth, highlight, map");
    checkwalks<SpanProbe<true, false, false>>("smooth");
    checkwalks<SpanProbe<false, false, false>>("flat");
}

// Triangles of 0 to 8 pixels, as a finely tessellated model gives them at
// small frame sizes: corners at sub-pixel positions around a point, cut to
// pixels as the projection cuts them (truncated, limited to the frame), in
// every shape the walk may meet: general, slivers (corners on one line),
// degenerate (two or three corners on one pixel), at the frame's edges and
// corners; frames of 16 x 4 up to the largest side; the corners ordered by
// the members' own sort. Every row and span the walk hands a member, with
// every quantity it reads, equals the plain walk's: a member sees the walk
// only through those, so each member's bytes are those of the plain walk.
// One probe per set of quantities the members interpolate.
#ifdef NDEBUG
constexpr int kSmallTriangles = 1000000;
#else
constexpr int kSmallTriangles = 40000;
#endif

template <class M>
void checksmall(const char* name) {
    SCOPED_TRACE(name);
    std::mt19937 rng(19);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    auto unit = [&] { return float(rng() >> 8) * (1.0f / 16777216.0f); };
    struct Size { int w, h; };
    const Size sizes[] = {{640, 480}, {1920, 1080}, {16, 4}, {kMaxFrameSide, kMaxFrameSide}};
    int rows[3] = {}, middle[3] = {}, taller = 0;
    M a, b;
    for (int i = 0; i < kSmallTriangles; i++) {
        const Size f = sizes[i % 7 == 0 ? pick(1, 3) : 0];
        band_count = i % 4 == 0 ? pick(2, 5) : 1;
        if (band_count > 1)
            for (bool& m : band_mine) m = pick(0, 1) != 0;
        const float size = float(pick(0, 8)) * unit();
        const int shape = pick(0, 9);
        // The centre: anywhere, or on an edge or a corner of the frame.
        float cx = unit() * float(f.w), cy = unit() * float(f.h);
        if (shape == 8) cx = pick(0, 1) ? -size * unit() : float(f.w) - 1.0f + size * unit();
        if (shape == 9) cy = pick(0, 1) ? -size * unit() : float(f.h) - 1.0f + size * unit();
        const float dx = unit() - 0.5f, dy = unit() - 0.5f;     // a sliver's direction
        scan::Vtx v[3];
        for (int k = 0; k < 3; k++) {
            float px, py;
            if (shape <= 1) {                   // a sliver: corners on one line
                const float t = (unit() - 0.5f) * size * 2.0f;
                px = cx + t * dx, py = cy + t * dy;
            } else {
                px = cx + (unit() - 0.5f) * size, py = cy + (unit() - 0.5f) * size;
            }
            const auto cut = [](float p, int n) { return std::clamp(int(p), 0, n - 1); };
            v[k].x = cut(px, f.w), v[k].y = cut(py, f.h);
            v[k].n = pick(0, 255), v[k].h = pick(0, 31);
            const int far = pick(0, 3) == 0 ? 1 << 20 : 20000;
            v[k].tx = pick(-far, far), v[k].ty = pick(-far, far);
        }
        if (shape == 2) v[1] = v[0];            // degenerate: corners on one pixel
        if (shape == 3) v[2] = v[1] = v[0];
        if (shape == 4) v[2].x = v[0].x, v[2].y = v[0].y;
        scan::sort_vtx<M>(v);
        const int r = v[2].y - v[0].y;
        if (r <= 2) rows[r]++; else taller++;
        if (r == 2) middle[v[1].y - v[0].y]++;
        a.got.clear(), b.got.clear();
        scan::walk(a, v);
        plainwalk(b, v);
        ASSERT_EQ(a.got, b.got) << "triangle " << i << ": (" << v[0].x << "," << v[0].y << ") ("
                                << v[1].x << "," << v[1].y << ") (" << v[2].x << "," << v[2].y << ")";
    }
    band_count = 1;
    // Every case of the shortcut met many times, and the general walk too.
    for (int c : rows) EXPECT_GT(c, kSmallTriangles / 20);
    for (int c : middle) EXPECT_GT(c, kSmallTriangles / 100);
    EXPECT_GT(taller, kSmallTriangles / 20);
}

TEST(ScanWalk, SmallTrianglesEqualThePlainWalkForEveryMember) {
    checksmall<SpanProbe<false, false, false>>("f08000");
    checksmall<SpanProbe<true, false, false>>("s08000");
    checksmall<SpanProbe<true, true, false>>("s08010, s08011");
    checksmall<SpanProbe<false, true, false>>("f08011");
    checksmall<SpanProbe<false, false, true>>("f08100, f08110, a08100");
    checksmall<SpanProbe<true, false, true>>("s08100");
    checksmall<SpanProbe<true, true, true>>("s08110");
}

}  // namespace
}  // namespace kmx
