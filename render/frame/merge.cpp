// merge.cpp -- the interleaving of overlapping groups: each entry keeps its
// next drawable triangle prepared (what the precedence test reads in the
// entry itself, the rest with its search); every pass draws the one the
// precedence test puts first and moves that entry on. Entries are
// re-dispatched on their type per triangle.
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE__)
#include <emmintrin.h>
#endif

#include "render/frame/frame.h"
#include "render/frame/triangle.h"
#include "render/math/math.h"
#include "scene/model.h"

namespace kmx {

namespace frame_detail {
namespace {

constexpr float kExhausted = -666.0f;   // vzmax of an entry with no pending triangle
constexpr float kTakesPart = -1.0f;     // an entry takes part in a pass when vzmax >= this
constexpr float kExtentRatio = 10.0f;   // depth extents this far apart: the plane-side branch

// fmin and fmax as the library has them (a NaN yields the other value),
// without the call; of two zeros either may come back, which no depth
// comparison can tell apart.
inline float fmin2(float a, float b) { return a != a ? b : (b != b ? a : (a < b ? a : b)); }
inline float fmax2(float a, float b) { return a != a ? b : (b != b ? a : (a > b ? a : b)); }

// The pending triangle's values the precedence test reads go to the entry;
// those only its drawing needs stay in the triangle prepared.
void store(mem_render_entry_s* e, const tri_s& r) {
    e->ux1 = r.ux[0], e->uy1 = r.uy[0], e->uz1 = r.uz[0];
    e->ux2 = r.ux[1], e->uy2 = r.uy[1], e->uz2 = r.uz[1];
    e->ux3 = r.ux[2], e->uy3 = r.uy[2], e->uz3 = r.uz[2];
    e->vz1 = r.vz[0], e->vz2 = r.vz[1], e->vz3 = r.vz[2];
    e->wnx = r.wnx, e->wny = r.wny, e->wnz = r.wnz, e->xpx = r.xpx;
    e->sx1 = r.sx[0], e->sy1 = r.sy[0];
    e->sx2 = r.sx[1], e->sy2 = r.sy[1];
    e->sx3 = r.sx[2], e->sy3 = r.sy[2];
    e->vzmin = fmin2(r.vz[0], fmin2(r.vz[1], r.vz[2]));
    e->vzmax = fmax2(r.vz[0], fmax2(r.vz[1], r.vz[2]));
}

// Where an entry's search stands: the triangles of the leaf page being
// walked that face the eye (facingrun), the next of them to prepare, and the
// position the next page starts at.
struct cursor_s {
    int k = 0;                          // position after the page in run
    int j = 0, m = 0;                   // next of run, run's count
    int tri = 0;                        // the pending triangle's number
    tri_s r;                            // the pending triangle, prepared
    int run[kOrderRun];
};

// Finds the entry's next drawable triangle after the cursor and makes it
// the pending one; marks the entry exhausted when the order runs out. A
// triangle facingrun leaves out is one prepare would reject unchanged.
template <int T>
void seek_t(mem_render_entry_s* e, cursor_s& c, const cornercache_s& cc) {
    // A triangle that fails leaves the one drawn last half overwritten:
    // nothing reads that again.
    tri_s& r = c.r;
    const int n = e->no_ddh;
    for (;;) {
        while (c.j < c.m) {
            const int t = c.run[c.j++];
            if (prepare<T, true>(e, t, r, cc)) {
                store(e, r);
                c.tri = t;
                return;
            }
        }
        if (c.k >= n) break;
        const int k1 = (c.k | (kOrderRun - 1)) + 1 < n ? (c.k | (kOrderRun - 1)) + 1 : n;
        c.m = facingrun(e, c.k, k1, cc.planes, c.run);
        c.j = 0;
        c.k = k1;
    }
    e->vzmax = kExhausted;
}

template <int T>
void drawpending_t(const mem_render_entry_s* e, int t, const tri_s& r) {
    dispatch<T, true>(e, t, r);
}

void seek(mem_render_entry_s* e, cursor_s& c, const cornercache_s& cc) {
    if (!ontype(e->type, [&](auto T) { seek_t<T()>(e, c, cc); })) e->vzmax = kExhausted;
}

// The triangle number is for the trace only.
void drawpending(const mem_render_entry_s* e, const cursor_s& c) {
    ontype(e->type, [&](auto T) { drawpending_t<T()>(e, frame_trace ? c.tri : 0, c.r); });
}

// An end of one interval strictly inside the other; identical intervals do
// not overlap.
template <class V>
inline bool overlaps(V a0, V a1, V c0, V c1) {
    return (a1 > c0 && a1 < c1) || (a0 > c0 && a0 < c1) || (c1 > a0 && c1 < a1) ||
           (c0 > a0 && c0 < a1);
}

// overlaps for four pairs of intervals, lane by lane.
inline v4i overlapsv(v4f a0, v4f a1, v4f c0, v4f c1) {
    return ((a1 > c0) & (a1 < c1)) | ((a0 > c0) & (a0 < c1)) | ((c1 > a0) & (c1 < a1)) |
           ((c0 > a0) & (c0 < a1));
}

// Corners of p's pending triangle strictly in front of / behind q's plane.
struct sides_s {
    int front, behind;
};
sides_s sides(const mem_render_entry_s* p, const mem_render_entry_s* q) {
    const float px[3] = {p->ux1, p->ux2, p->ux3};
    const float py[3] = {p->uy1, p->uy2, p->uy3};
    const float pz[3] = {p->uz1, p->uz2, p->uz3};
    sides_s s{0, 0};
    for (int i = 0; i < 3; i++) {
        float d = q->wnx * px[i] + q->wny * py[i] + q->wnz * pz[i];
        if (d > q->xpx) s.front++;
        if (d < q->xpx) s.behind++;
    }
    return s;
}

inline bool infrontofdeeper(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    return 2.0f * e->vzmax - e->vzmin > 2.0f * b->vzmax - b->vzmin;
}
inline bool fartherbysum(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    return e->vzmax + e->vzmin > b->vzmax + b->vzmin;
}

}  // namespace
}  // namespace frame_detail

using namespace frame_detail;

// --- screen-space tests --------------------------------------------------

int pointinseg(int x1, int y1, int x2, int y2, int x3, int y3, int sx1, int sy1) {
    if (x1 == x2) {
        if (x3 > x1) return sx1 > x1 ? 1 : 0;
        return sx1 <= x1 ? 1 : 0;
    }
    // Screen corners of a triangle far outside the frame reach the int range:
    // their differences are taken in 64 bits.
    float a = float(int64_t(y2) - y1) / float(int64_t(x2) - x1);
    float c = float(y1) - float(x1) * a;
    if (float(y3) > a * float(x3) + c) return float(sy1) > a * float(sx1) + c ? 1 : 0;
    return float(sy1) <= a * float(sx1) + c ? 1 : 0;
}

int pointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3, int ssx1, int ssy1) {
    return pointinseg(sx1, sy1, sx2, sy2, sx3, sy3, ssx1, ssy1) &&
                   pointinseg(sx1, sy1, sx3, sy3, sx2, sy2, ssx1, ssy1) &&
                   pointinseg(sx2, sy2, sx3, sy3, sx1, sy1, ssx1, ssy1)
               ? 1
               : 0;
}

int anypointintri(int sx1, int sy1, int sx2, int sy2, int sx3, int sy3, int ssx1, int ssy1,
                  int ssx2, int ssy2, int ssx3, int ssy3) {
    if (pointintri(sx1, sy1, sx2, sy2, sx3, sy3, ssx1, ssy1)) return 1;
    if (pointintri(sx1, sy1, sx2, sy2, sx3, sy3, ssx2, ssy2)) return 1;
    if (pointintri(sx1, sy1, sx2, sy2, sx3, sy3, ssx3, ssy3)) return 1;
    if (pointintri(ssx1, ssy1, ssx2, ssy2, ssx3, ssy3, sx1, sy1)) return 1;
    if (pointintri(ssx1, ssy1, ssx2, ssy2, ssx3, ssy3, sx2, sy2)) return 1;
    if (pointintri(ssx1, ssy1, ssx2, ssy2, ssx3, ssy3, sx3, sy3)) return 1;
    return 0;
}

namespace {
inline bool within(float v, float a, float b) {
    return a <= b ? (v >= a && v <= b) : (v >= b && v <= a);
}
}  // namespace

// Edge A (x1,y1,z1)-(x2,y2,z2) against edge B (x3,y3,z3)-(x4,y4,z4), z the
// view depth. A crossing must lie on both edges: where one edge is vertical,
// its x must fall within the other's x range and the crossing's y within its
// own y range.
int interseg(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
             float z3, float x4, float y4, float z4) {
    if ((x1 == x3 && y1 == y3) || (x1 == x4 && y1 == y4) || (x2 == x3 && y2 == y3) ||
        (x2 == x4 && y2 == y4))
        return 0;
    const bool avert = x1 == x2, bvert = x3 == x4;
    float za, zb;
    if (!avert && !bvert) {
        float aa = (y2 - y1) / (x2 - x1), ca = y1 - x1 * aa;
        float ab = (y4 - y3) / (x4 - x3), cb = y3 - x3 * ab;
        if (aa == ab) return 0;
        float xi = (ca - cb) / (ab - aa);
        if (!within(xi, x1, x2) || !within(xi, x3, x4)) return 0;
        za = z1 + (z2 - z1) * (xi - x1) / (x2 - x1);
        zb = z3 + (z4 - z3) * (xi - x3) / (x4 - x3);
    } else if (!avert) {
        float aa = (y2 - y1) / (x2 - x1), ca = y1 - x1 * aa;
        if (!within(x3, x1, x2)) return 0;
        float yi = aa * x3 + ca;
        if (!within(yi, y3, y4)) return 0;
        if (y4 == y3) return 0;
        za = z1 + (z2 - z1) * (x3 - x1) / (x2 - x1);
        zb = z3 + (z4 - z3) * (yi - y3) / (y4 - y3);
    } else if (!bvert) {
        float ab = (y4 - y3) / (x4 - x3), cb = y3 - x3 * ab;
        if (!within(x1, x3, x4)) return 0;
        float yi = ab * x1 + cb;
        if (!within(yi, y1, y2)) return 0;
        if (y2 == y1) return 0;
        za = z1 + (z2 - z1) * (yi - y1) / (y2 - y1);
        zb = z3 + (z4 - z3) * (x1 - x3) / (x4 - x3);
    } else {
        return 0;
    }
    return zb >= za ? 2 : 1;
}

int intertri(int sx1, int sy1, float vz1, int sx2, int sy2, float vz2, int sx3, int sy3, float vz3,
             int ssx1, int ssy1, float svz1, int ssx2, int ssy2, float svz2, int ssx3, int ssy3,
             float svz3) {
    // Edges 1-2, 1-3, 2-3 of each triangle.
    const float ax[3][2] = {{float(sx1), float(sx2)}, {float(sx1), float(sx3)}, {float(sx2), float(sx3)}};
    const float ay[3][2] = {{float(sy1), float(sy2)}, {float(sy1), float(sy3)}, {float(sy2), float(sy3)}};
    const float az[3][2] = {{vz1, vz2}, {vz1, vz3}, {vz2, vz3}};
    const float bx[3][2] = {{float(ssx1), float(ssx2)}, {float(ssx1), float(ssx3)}, {float(ssx2), float(ssx3)}};
    const float by[3][2] = {{float(ssy1), float(ssy2)}, {float(ssy1), float(ssy3)}, {float(ssy2), float(ssy3)}};
    const float bz[3][2] = {{svz1, svz2}, {svz1, svz3}, {svz2, svz3}};
    // Edges whose x ranges are apart have no crossing within both, whatever
    // the case of interseg: they are passed over.
    float alo[3], ahi[3], blo[3], bhi[3];
    for (int i = 0; i < 3; i++) {
        alo[i] = ax[i][0] < ax[i][1] ? ax[i][0] : ax[i][1], ahi[i] = ax[i][0] < ax[i][1] ? ax[i][1] : ax[i][0];
        blo[i] = bx[i][0] < bx[i][1] ? bx[i][0] : bx[i][1], bhi[i] = bx[i][0] < bx[i][1] ? bx[i][1] : bx[i][0];
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            if (ahi[i] < blo[j] || bhi[j] < alo[i]) continue;
            int r = interseg(ax[i][0], ay[i][0], az[i][0], ax[i][1], ay[i][1], az[i][1], bx[j][0],
                             by[j][0], bz[j][0], bx[j][1], by[j][1], bz[j][1]);
            if (r) return r;
        }
    return 0;
}

// --- precedence ----------------------------------------------------------

namespace {

// The precedence test past its first steps, for very different extents de
// and db whose widened ranges overlap.
bool widenedsides(const mem_render_entry_s* e, const mem_render_entry_s* b, float de, float db) {
    if (de > db) {
        sides_s s = sides(b, e);
        if (s.front == 3) return true;
        if (s.behind == 3) return false;
    } else {
        sides_s s = sides(e, b);
        if (s.front == 3) return false;
        if (s.behind == 3) return true;
    }
    return infrontofdeeper(e, b);
}

// Whether two entries' screen boxes overlap as they are (kBoxes) and
// widened each by its own size (kWidened). The boxes may hold saturated
// values, so they are widened in 64 bits.
constexpr int32_t kBoxes = 1;
constexpr int32_t kWidened = 2;
int32_t boxes(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    const int64_t ew = int64_t(e->sxmax) - e->sxmin, eh = int64_t(e->symax) - e->symin;
    const int64_t bw = int64_t(b->sxmax) - b->sxmin, bh = int64_t(b->symax) - b->symin;
    int32_t f = 0;
    if (overlaps(e->sxmin, e->sxmax, b->sxmin, b->sxmax) &&
        overlaps(e->symin, e->symax, b->symin, b->symax))
        f |= kBoxes;
    if (overlaps(e->sxmin - ew, e->sxmax + ew, b->sxmin - bw, b->sxmax + bw) &&
        overlaps(e->symin - eh, e->symax + eh, b->symin - bh, b->symax + bh))
        f |= kWidened;
    return f;
}

// The precedence test past its first steps, for comparable extents whose
// ranges overlap.
bool closepair(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    int r = intertri(b->sx1, b->sy1, b->vz1, b->sx2, b->sy2, b->vz2, b->sx3, b->sy3, b->vz3,
                     e->sx1, e->sy1, e->vz1, e->sx2, e->sy2, e->vz2, e->sx3, e->sy3, e->vz3);
    if (r == 2) return true;
    if (r == 1) return false;
    if (!anypointintri(b->sx1, b->sy1, b->sx2, b->sy2, b->sx3, b->sy3, e->sx1, e->sy1, e->sx2,
                       e->sy2, e->sx3, e->sy3))
        return fartherbysum(e, b);
    sides_s sb = sides(b, e);           // b's corners against e's plane
    if (sb.front == 3) return true;
    if (sb.front == 0) return false;
    sides_s se = sides(e, b);           // e's corners against b's plane
    if (se.front == 0) return true;
    if (se.front == 3) return false;
    return fartherbysum(e, b);
}

}  // namespace

bool drawnbefore(const mem_render_entry_s* e, const mem_render_entry_s* b) {
    const float de = e->vzmax - e->vzmin, db = b->vzmax - b->vzmin;
    if (de > kExtentRatio * db || db > kExtentRatio * de) {
        // Very different extents: widen every range by its own size.
        if (!(overlaps(e->vzmin - de, e->vzmax + de, b->vzmin - db, b->vzmax + db) && (boxes(e, b) & kWidened)))
            return fartherbysum(e, b);
        return widenedsides(e, b, de, db);
    }

    if (e->vzmin > b->vzmax) return true;
    if (!(overlaps(e->vzmin, e->vzmax, b->vzmin, b->vzmax) && (boxes(e, b) & kBoxes)))
        return fartherbysum(e, b);
    return closepair(e, b);
}

// --- drawing -------------------------------------------------------------

namespace {

// A selection pass compares each entry's pending triangle with the best of
// the entries before it in the chain, and only the selected entry's pending
// triangle changes between passes: the best up to the entry before it is
// still what the last pass found, so a pass starts at the selected entry.
//
// Most pairs are decided by the depth ranges of the two triangles and the
// entries' screen boxes. The boxes stay as they are while the group is
// drawn, so whether they overlap (as they are, and widened by their own
// sizes) is worked out once per pair; the depth ranges sit side by side in
// chain order. A pass runs the first steps of the precedence test on those,
// in the test's order, four entries at a time against the best so far (each
// lane with the scalar test's operations), and stops at the first entry
// that is drawn before the best or that gets past those steps: that one is
// settled by the whole test, and the walk goes on from the entry after it.
// Answers are not remembered: a pair that gets past the first steps almost
// always holds the triangle that was just drawn's successor.
// Indexed by slot (see leave) unless said otherwise.
std::vector<mem_render_entry_s*> g_order;  // the group's entries in chain order
std::vector<int> g_best;                   // best slot up to each slot, -1 for none
std::vector<int32_t> g_boxes;              // rows of the padded width, [b * w + e]: kBoxes | kWidened
std::vector<int> g_pos;                    // each slot's position in the chain
std::vector<cursor_s> g_cursor;            // each position's search

// What the first steps read of each position's pending triangle, worked out
// once when it becomes pending (the same operations give the same values):
// the depth range, its extent D, 10 D, the range widened by D, the sum.
// Lanes past the last position are exhausted.
struct ranges_s {
    std::vector<float> lo, hi, d, d10, wlo, whi, sum;
    void resize(size_t n) {
        for (std::vector<float>* v : {&lo, &hi, &d, &d10, &wlo, &whi, &sum}) v->resize(n);
    }
    void set(int i, float vzmin, float vzmax) {
        const size_t k = size_t(i);
        const float de = vzmax - vzmin;
        lo[k] = vzmin, hi[k] = vzmax, d[k] = de, d10[k] = kExtentRatio * de;
        wlo[k] = vzmin - de, whi[k] = vzmax + de, sum[k] = vzmax + vzmin;
    }
};
ranges_s g_r;

// drawnbefore(e, b) for positions e and b, w the padded width.
inline bool before(int e, int b, int w) {
    const size_t ke = size_t(e), kb = size_t(b);
    const int32_t f = g_boxes[kb * size_t(w) + ke];
    if (g_r.d[ke] > g_r.d10[kb] || g_r.d[kb] > g_r.d10[ke]) {
        if (!(f & kWidened) || !overlaps(g_r.wlo[ke], g_r.whi[ke], g_r.wlo[kb], g_r.whi[kb]))
            return g_r.sum[ke] > g_r.sum[kb];
        return widenedsides(g_order[ke], g_order[kb], g_r.d[ke], g_r.d[kb]);
    }
    if (g_r.lo[ke] > g_r.hi[kb]) return true;
    if (!(f & kBoxes) || !overlaps(g_r.lo[ke], g_r.hi[ke], g_r.lo[kb], g_r.hi[kb]))
        return g_r.sum[ke] > g_r.sum[kb];
    return closepair(g_order[ke], g_order[kb]);
}

// Bit l set for each lane l of an all-ones or all-zeros mask.
inline int lanes(v4i m) {
#if defined(__SSE__)
    return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(m)));
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}

inline v4f lane4(const std::vector<float>& v, int i) {
    v4f r;
    std::memcpy(&r, &v[size_t(i)], sizeof r);
    return r;
}
inline v4f splat(float x) { return v4f{x, x, x, x}; }

// Walks positions i on from best b (i > b) while none of them takes part
// and either goes before b by the first steps or gets past them, four at a
// time, noting b as the best of each; returns the first that does, or n.
inline int tonextcandidate(int i, int b, int n, int w) {
    const size_t kb = size_t(b);
    const v4f blo = splat(g_r.lo[kb]), bhi = splat(g_r.hi[kb]), bd = splat(g_r.d[kb]);
    const v4f bd10 = splat(g_r.d10[kb]), bwlo = splat(g_r.wlo[kb]), bwhi = splat(g_r.whi[kb]);
    const v4f bsum = splat(g_r.sum[kb]), part = splat(kTakesPart);
    const v4i zero = {0, 0, 0, 0}, best = {b, b, b, b};
    const int32_t* row = &g_boxes[kb * size_t(w)];
    int* out = g_best.data();
    for (; i < n; i += 4) {
        v4i f;
        std::memcpy(&f, row + i, sizeof f);
        const v4f lo = lane4(g_r.lo, i), hi = lane4(g_r.hi, i), d = lane4(g_r.d, i);
        const v4i apart = (d > bd10) | (bd > lane4(g_r.d10, i));
        const v4i wide = overlapsv(lane4(g_r.wlo, i), lane4(g_r.whi, i), bwlo, bwhi) &
                         ((f & kWidened) != zero);
        const v4i close = overlapsv(lo, hi, blo, bhi) & ((f & kBoxes) != zero);
        const v4i hit = (hi >= part) & ((lane4(g_r.sum, i) > bsum) | (apart & wide) |
                                        (~apart & ((lo > bhi) | close)));
        const int c = lanes(hit);
        if (c) {
            const int l = __builtin_ctz(unsigned(c));
            for (int k = 0; k < l; k++) out[i + k] = b;
            return i + l < n ? i + l : n;
        }
        std::memcpy(out + i, &best, sizeof best);
    }
    return n;
}

}  // namespace

// An entry that no longer takes part never does again (its pending
// triangle does not change), and one that takes no part changes no best:
// the group's state is kept for those that take part only, in chain order,
// and an entry leaves it when it stops. Removes slot p of m.
void leave(int p, int m, int w) {
    for (std::vector<float>* v : {&g_r.lo, &g_r.hi, &g_r.d, &g_r.d10, &g_r.wlo, &g_r.whi, &g_r.sum})
        std::memmove(v->data() + p, v->data() + p + 1, sizeof(float) * size_t(m - 1 - p));
    std::memmove(g_order.data() + p, g_order.data() + p + 1, sizeof(g_order[0]) * size_t(m - 1 - p));
    std::memmove(g_pos.data() + p, g_pos.data() + p + 1, sizeof(int) * size_t(m - 1 - p));
    g_r.set(m - 1, kExhausted, kExhausted);
    for (int b = 0; b < m - 1; b++) {
        int32_t* row = &g_boxes[size_t(b) * size_t(w)];
        if (b >= p) std::memcpy(row, row + w, sizeof(int32_t) * size_t(m));
        std::memmove(row + p, row + p + 1, sizeof(int32_t) * size_t(m - 1 - p));
        row[m - 1] = 0;
    }
}

namespace {

// Entry i of the chain at the frame's start: its cursor at the order's
// first page and its first pending triangle sought, with its material
// globals set. False for an entry off screen or with nothing to draw,
// which is marked exhausted and takes no part.
bool seekfirst(mem_render_entry_s* e, int i) {
    cursor_s& c = g_cursor[size_t(i)];
    c.k = c.j = c.m = 0;
    if (e->off_screen || !drawable(e)) {
        e->vzmax = kExhausted;
        return false;
    }
    setentryglobals(e);
    seek(e, c, cachefor(i, e));
    return true;
}

}  // namespace

// Groups of more entries than this take the plain selection: the pass
// state holds a table of every pair's boxes, which must stay small.
constexpr int kPairedEntries = 512;

void drawgroup(mem_render_entry_s* first) {
    int n = 0;
    for (mem_render_entry_s* e = first; e; e = e->next_entry) n++;
    if (n > kPairedEntries) {
        drawgroupplain(first);
        return;
    }
    reap = first;
    reservecaches(n);
    // Four lanes past the last entry, exhausted, for the last lanes' reads.
    const int w = n + 4;
    if (int(g_order.size()) < n) {
        g_order.resize(size_t(n));
        g_pos.resize(size_t(n));
        g_cursor.resize(size_t(n));
    }
    if (int(g_best.size()) < w) {
        g_best.resize(size_t(w));
        g_r.resize(size_t(w));
        g_boxes.resize(size_t(w) * size_t(w));
    }
    // The entry whose material globals are set: nothing the clippers and
    // rasterizers call writes them, so an entry selected again in a row
    // finds them as it left them (a trace callback is not trusted with that).
    const mem_render_entry_s* set = nullptr;
    int m = 0;                          // entries taking part, slots 0 .. m - 1
    int i = 0;
    for (mem_render_entry_s* e = first; e; e = e->next_entry, i++) {
        if (!seekfirst(e, i)) continue;
        set = e;
        if (!(e->vzmax >= kTakesPart)) continue;
        g_order[size_t(m)] = e;
        g_pos[size_t(m)] = i;
        g_r.set(m, e->vzmin, e->vzmax);
        m++;
    }
    for (i = m; i < w; i++) g_r.set(i, kExhausted, kExhausted);
    for (int b = 0; b < m; b++) {
        int32_t* row = &g_boxes[size_t(b) * size_t(w)];
        for (int e = 0; e < m; e++) row[e] = boxes(g_order[size_t(e)], g_order[size_t(b)]);
        for (int e = m; e < w; e++) row[e] = 0;
    }
    int start = 0;
    while (m > 0) {
        int seli = start > 0 ? g_best[size_t(start - 1)] : -1;
        for (i = start; i < m && seli < 0; i++) {
            if (g_r.hi[size_t(i)] >= kTakesPart) seli = i;
            g_best[size_t(i)] = seli;
        }
        // Fewer than four entries left are asked one by one.
        while (seli >= 0 && i < m) {
            if (m - i >= 4 && (i = tonextcandidate(i, seli, m, w)) == m) break;
            if (before(i, seli, w)) seli = i;
            g_best[size_t(i)] = seli;
            i++;
        }
        if (seli < 0) break;
        mem_render_entry_s* sel = g_order[size_t(seli)];
        if (sel != set || frame_trace) setentryglobals(sel);
        set = sel;
        const int pos = g_pos[size_t(seli)];
        cursor_s& c = g_cursor[size_t(pos)];
        drawpending(sel, c);
        seek(sel, c, cacheat(pos));
        if (sel->vzmax >= kTakesPart) {
            g_r.set(seli, sel->vzmin, sel->vzmax);
        } else {
            leave(seli, m, w);
            m--;
        }
        start = seli;
    }
    reap = first;
}

// The selection as the design words it: every pass walks the whole chain
// and asks drawnbefore of each entry against the best so far. Large groups
// are drawn so, and the tests compare its drawing with drawgroup's.
void drawgroupplain(mem_render_entry_s* first) {
    reap = first;
    int n = 0;
    for (mem_render_entry_s* e = first; e; e = e->next_entry) n++;
    reservecaches(n);
    if (int(g_cursor.size()) < n) g_cursor.resize(size_t(n));
    std::vector<cursor_s>& cursor = g_cursor;
    int i = 0;
    for (mem_render_entry_s* e = first; e; e = e->next_entry, i++) seekfirst(e, i);
    for (;;) {
        mem_render_entry_s* sel = nullptr;
        int seli = -1;
        i = 0;
        for (mem_render_entry_s* e = first; e; e = e->next_entry, i++)
            if (e->vzmax >= kTakesPart && (!sel || drawnbefore(e, sel))) sel = e, seli = i;
        if (!sel) break;
        setentryglobals(sel);
        drawpending(sel, cursor[size_t(seli)]);
        seek(sel, cursor[size_t(seli)], cacheat(seli));
    }
    reap = first;
}

}  // namespace kmx
