// build_order.cpp -- BSP cutting and the 32 back-to-front walks.
#include "tools/build_order.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <span>
#include <unordered_map>

#include "dib/framebuf.h"
#include "render/math/math.h"
#include "tools/build_sight.h"

namespace kmx::build {

const std::array<Vec3, 32>& viewdirections() {
    static const std::array<Vec3, 32> dirs = [] {
        std::array<Vec3, 32> d;
        for (int k = 0; k < 32; ++k) d[k] = normalized({ddhdir[k][0], ddhdir[k][1], ddhdir[k][2]});
        return d;
    }();
    return dirs;
}

const std::array<double, 32>& directionradius() {
    // Measured over an even spread of sphere points classified the way the
    // renderer classifies (nearest direction, earlier one on ties).
    static const std::array<double, 32> radius = [] {
        std::array<double, 32> r{};
        const auto& d = viewdirections();
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            double z = 1 - 2 * (i + 0.5) / n, rho = std::sqrt(1 - z * z);
            double a = i * M_PI * (3 - std::sqrt(5.0));
            Vec3 p{rho * std::cos(a), rho * std::sin(a), z};
            int best = 0;
            for (int k = 1; k < 32; ++k)
                if (dot(p, d[k]) > dot(p, d[best])) best = k;
            r[best] = std::max(r[best], std::acos(std::clamp(dot(p, d[best]), -1.0, 1.0)));
        }
        return r;
    }();
    return radius;
}

bool facesaway(Vec3 n, int k, double radius, double distance) {
    // From a finite distance the lines of sight to a body's parts fan out by
    // up to asin(radius / distance); beyond that a margin of 35 degrees
    // covers eyes brought closer than the scene's own camera.
    double fan = distance <= 0 ? 0 : distance > radius ? std::asin(radius / distance) : M_PI / 2;
    double margin = std::max(fan + 10.0 * M_PI / 180, 35.0 * M_PI / 180);
    double limit = directionradius()[k] + margin;
    if (limit >= M_PI / 2) return false;
    return dot(n, viewdirections()[k]) < -std::sin(limit);
}

namespace {

struct Plane {
    Vec3 n;       // unit normal
    double d;     // n . p on the plane
};

struct BTri {
    int v[3];
    int plane;    // index into the plane list: the face's own plane
    int src;      // the mesh's triangle this one is (a piece of)
};

struct Node {
    int plane = -1;             // splitting plane; -1 for a leaf
    std::vector<int> on;        // triangles in the plane (or the whole leaf)
    int front = -1, back = -1;
};

// The tree cutter. Vertices and triangles only grow; a triangle that is
// split is replaced by its pieces in the lists handed down the tree.
class Cutter {
public:
    Cutter(const Mesh& m, double eps, std::function<void(double)> progress)
        : eps_(eps), smooth_(m.smooth()), progress_(std::move(progress)), pending_(m.tris.size()) {
        pos_ = m.pos;
        if (smooth_) nrm_ = m.normals;
        for (const Tri& t : m.tris) {
            Vec3 n = facenormal(m, t);
            planes_.push_back({n, dot(n, m.pos[t.a])});
            tris_.push_back({{t.a, t.b, t.c}, static_cast<int>(planes_.size()) - 1,
                             static_cast<int>(tris_.size())});
        }
    }

    int build(std::vector<int> set, int depth) {
        int id = static_cast<int>(nodes_.size());
        nodes_.push_back({});
        if (set.size() <= kConvexMax && convex(set)) {
            settle(set.size(), set.size());
            nodes_[id].on = std::move(set);
            return id;
        }
        int pl = choose(set, depth);
        std::vector<int> on, front, back;
        partition(set, pl, &on, &front, &back, false);
        if (on.empty() && (front.empty() || back.empty())) {
            // Everything went to one side whole: the plane orders nothing
            // unless its straddlers are cut.
            on.clear(), front.clear(), back.clear();
            partition(set, pl, &on, &front, &back, true);
        }
        if (on.empty() && (front.empty() || back.empty())) {
            // No progress (rounding left even the plane's own face off it):
            // keep the set as one leaf rather than cut forever.
            settle(set.size(), set.size());
            nodes_[id].on = front.empty() ? std::move(back) : std::move(front);
            return id;
        }
        pending_ += front.size() + back.size();
        settle(set.size(), on.size());
        set.clear();
        set.shrink_to_fit();
        nodes_[id].plane = pl;
        nodes_[id].on = std::move(on);
        int f = front.empty() ? -1 : build(std::move(front), depth + 1);
        int b = back.empty() ? -1 : build(std::move(back), depth + 1);
        nodes_[id].front = f;
        nodes_[id].back = b;
        return id;
    }

    // Back to front for the eyes of one direction's class: at each plane the
    // side most of the sample eyes are on is painted last; with no samples,
    // or a tie, the side an eye far along dir is on.
    void walk(int id, Vec3 dir, const std::vector<Vec3>& eyes, std::vector<int>* out) const {
        if (id < 0) return;
        const Node& n = nodes_[id];
        if (n.plane < 0) {
            out->insert(out->end(), n.on.begin(), n.on.end());
            return;
        }
        bool eyefront = eyeinfront(planes_[n.plane], dir, eyes);
        walk(eyefront ? n.back : n.front, dir, eyes, out);
        out->insert(out->end(), n.on.begin(), n.on.end());
        walk(eyefront ? n.front : n.back, dir, eyes, out);
    }

    static bool eyeinfront(const Plane& p, Vec3 dir, const std::vector<Vec3>& eyes) {
        int votes = 0;
        for (const Vec3& e : eyes) votes += dot(p.n, e) - p.d >= 0 ? 1 : -1;
        return votes != 0 ? votes > 0 : dot(p.n, dir) >= 0;
    }

    // The sample eyes of each direction's class the walks will use; the
    // cutter orders straddling triangles for the same choices.
    void seteyes(const std::array<std::vector<Vec3>, 32>& eyes) { eyes_ = eyes; }
    void setroomy(bool roomy) { roomy_ = roomy; }
    // Per triangle of the mesh, whether any eye sees it; empty: all are.
    void setseen(std::vector<char> seen) { seen_ = std::move(seen); }
    bool seen(int i) const { return seen_.empty() || seen_[tris_[i].src]; }
    // n triangles of the mesh are not handed to build().
    void leaveout(size_t n) { pending_ -= n; }
    // Eyes at distance or farther from target, seeing perunit pixels of
    // the largest screen per unit of length at a distance of one.
    void setscreen(Vec3 target, double distance, double perunit) {
        target_ = target, eyedistance_ = distance, perunit_ = perunit;
    }

    const std::vector<Vec3>& pos() const { return pos_; }
    const std::vector<Vec3>& nrm() const { return nrm_; }
    const BTri& tri(int i) const { return tris_[i]; }
    const Plane& plane(int i) const { return planes_[i]; }
    int trianglecount() const { return static_cast<int>(tris_.size()); }

private:
    static constexpr size_t kLeafMax = 24;
    // Sets up to this size are tested for convexity before being cut: the
    // test stops at the first face in front of another's plane, so it is
    // quick on the sets that fail it, and it spares convex stretches (a
    // sphere, a box, a lobe of a heart) every cut.
    static constexpr size_t kConvexMax = 2048;
    static constexpr int kSamples = 24;
    // Sets up to this size try every face plane.
    static constexpr size_t kFullSearch = 4 * kLeafMax;
    // How far, as a share of its longest edge, a triangle may reach across a
    // plane and still go whole to one side (see place()).
    static constexpr double kSliver = 0.015;
    // What a cut triangle costs against one face of imbalance, in small and
    // in large sets. Large sets weigh cuts more: their planes cut the
    // longest runs of faces. Not much more: a lopsided tree orders a
    // geometry less by depth overall, and the renderer's merge of
    // overlapping geometries compares their current faces by depth.
    static constexpr double kCutSmall = 8, kCutLarge = 12;
    // What a straddler left whole may paint wrong, in pixels of the largest
    // screen along each direction (some 7 at 1080 rows): within that, the
    // faults are specks, where the pieces cost every frame.
    static constexpr double kFaultPixels = 24;

    // A set of n pending triangles left the work list, settled of them
    // for good; the share done is what has settled of all there is.
    void settle(size_t n, size_t settled) {
        pending_ -= n;
        settled_ += settled;
        if (progress_ && (++calls_ & 255) == 0) progress_(double(settled_) / double(settled_ + pending_));
    }

    int side(const Plane& p, int v) const {
        double s = dot(p.n, pos_[v]) - p.d;
        return s > eps_ ? 1 : (s < -eps_ ? -1 : 0);
    }

    // Where a triangle goes against a plane: 0 in it, 1 in front, -1
    // behind, 2 cut. One that reaches across by no more than a sliver of
    // its own size goes whole to the side it reaches into most: its order
    // is then wrong only where that sliver and a face beyond the plane meet
    // on the screen, while cutting off such slivers is what multiplies the
    // faces of finely divided curved surfaces.
    int place(const Plane& p, int i) const {
        const BTri& t = tris_[i];
        double lo = 0, hi = 0;
        for (int v : t.v) {
            double h = dot(p.n, pos_[v]) - p.d;
            lo = std::min(lo, h), hi = std::max(hi, h);
        }
        bool hasf = hi > eps_, hasb = lo < -eps_;
        if (!hasf && !hasb) return 0;
        if (!hasb) return 1;
        if (!hasf) return -1;
        double e = 0;
        for (int k = 0; k < 3; ++k) e = std::max(e, length(pos_[t.v[(k + 1) % 3]] - pos_[t.v[k]]));
        if (-lo <= kSliver * e && -lo < hi) return 1;
        if (hi <= kSliver * e && hi < -lo) return -1;
        return 2;
    }

    // A set whose every triangle lies behind (or in) the plane of every other
    // is the outside of a convex body: seen from anywhere its front faces do
    // not overlap, so any order is right and no further cut is needed.
    bool convex(const std::vector<int>& set) const {
        // Planes and faces are taken in a scattered order (a stride prime to
        // the size visits every one): in a non-convex set a plane with a face
        // in front of it then turns up within a few tries.
        const size_t n = set.size();
        size_t stride = 1;
        for (size_t s : {7919, 6007, 4001})
            if (std::gcd(s, n) == 1) {
                stride = s;
                break;
            }
        // A vertex counts as in front only beyond a small angle seen from
        // the face: the planes of tiny faces built from rounded coordinates
        // tilt, and far vertices would otherwise fall in front of them.
        const double slope = 1e-3;
        for (size_t a = 0; a < n; ++a) {
            const BTri& ta = tris_[set[(a * stride) % n]];
            const Plane& p = planes_[ta.plane];
            Vec3 c = (pos_[ta.v[0]] + pos_[ta.v[1]] + pos_[ta.v[2]]) * (1.0 / 3);
            for (size_t b = 0; b < n; ++b)
                for (int v : tris_[set[(b * stride + n / 2) % n]].v) {
                    double h = dot(p.n, pos_[v]) - p.d;
                    if (h > eps_) {
                        Vec3 d = pos_[v] - c;
                        if (h * h > slope * slope * dot(d, d)) return false;
                    }
                }
        }
        return true;
    }

    // Counts what a plane does to a set: triangles cut, at the given cost
    // each, and the balance.
    double score(const std::vector<int>& set, const Plane& p, double cut, bool* useful) const {
        long f = 0, b = 0, s = 0, on = 0;
        for (int i : set) {
            int w = place(p, i);
            if (w == 2) ++s;
            else if (w == 1) ++f;
            else if (w == -1) ++b;
            else ++on;
        }
        *useful = on > 0 || (f + s > 0 && b + s > 0);
        return cut * s + std::abs(static_cast<double>(f - b));
    }

    // Picks the splitting plane: for small sets the best face plane; for
    // large ones also a plane through the median of the centres along the
    // longest axis, which keeps the tree shallow on convex stretches where
    // every face plane has all the rest behind it.
    int choose(const std::vector<int>& set, int depth) {
        double best = 1e300;
        Plane bestp{};
        int bestidx = -1;
        auto consider = [&](const Plane& p, int idx) {
            bool useful;
            double sc = score(set, p, set.size() <= kFullSearch ? kCutSmall : kCutLarge, &useful);
            if (useful && sc < best) best = sc, bestp = p, bestidx = idx;
        };
        if (set.size() <= kFullSearch) {
            for (int i : set) consider(planes_[tris_[i].plane], tris_[i].plane);
        } else {
            Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
            std::vector<double> cx[3];
            for (int i : set) {
                Vec3 c = (pos_[tris_[i].v[0]] + pos_[tris_[i].v[1]] + pos_[tris_[i].v[2]]) * (1.0 / 3);
                cx[0].push_back(c.x), cx[1].push_back(c.y), cx[2].push_back(c.z);
                lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
                hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
            }
            Vec3 ext = hi - lo;
            int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
            auto& c = cx[axis];
            std::nth_element(c.begin(), c.begin() + c.size() / 2, c.end());
            Vec3 n{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
            consider({n, c[c.size() / 2]}, -1);
            // Face planes sampled at fixed strides, so builds are reproducible.
            for (int k = 0; k < kSamples; ++k) {
                int i = set[(set.size() * (2 * k + 1) + depth) / (2 * kSamples) % set.size()];
                consider(planes_[tris_[i].plane], tris_[i].plane);
            }
        }
        if (bestidx >= 0) return bestidx;
        if (best < 1e300) {
            planes_.push_back(bestp);
            return static_cast<int>(planes_.size()) - 1;
        }
        // Nothing divides the set: cut along the first face, which at least
        // takes that face out.
        return tris_[set[0]].plane;
    }

    int splitvertex(int a, int b, const Plane& p, std::unordered_map<uint64_t, int>* cache) {
        uint64_t key = (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint32_t>(std::max(a, b));
        auto it = cache->find(key);
        if (it != cache->end()) return it->second;
        double sa = dot(p.n, pos_[a]) - p.d, sb = dot(p.n, pos_[b]) - p.d;
        double t = sa / (sa - sb);
        pos_.push_back(pos_[a] + (pos_[b] - pos_[a]) * t);
        if (smooth_) nrm_.push_back(normalized(nrm_[a] + (nrm_[b] - nrm_[a]) * t));
        int v = static_cast<int>(pos_.size()) - 1;
        (*cache)[key] = v;
        return v;
    }

    void addpiece(std::vector<int>* out, int a, int b, int c, const BTri& from) {
        if (length(cross(pos_[b] - pos_[a], pos_[c] - pos_[a])) <= area_eps()) return;
        tris_.push_back({{a, b, c}, from.plane, from.src});
        out->push_back(static_cast<int>(tris_.size()) - 1);
    }
    double area_eps() const { return eps_ * eps_ * 1e-3; }

    // The corners of the part of triangle i on side s (1 front, -1 behind)
    // of plane p: a triangle or a quad, in winding order.
    int clippart(const Plane& p, int i, int s, Vec3 out[4]) const {
        const BTri& t = tris_[i];
        int n = 0;
        for (int k = 0; k < 3; ++k) {
            const Vec3 &a = pos_[t.v[k]], &b = pos_[t.v[(k + 1) % 3]];
            double ha = (dot(p.n, a) - p.d) * s, hb = (dot(p.n, b) - p.d) * s;
            if (ha >= 0) out[n++] = a;
            if ((ha > 0 && hb < 0) || (ha < 0 && hb > 0)) out[n++] = a + (b - a) * (ha / (ha - hb));
        }
        return n;
    }

    // Can polygon a (in plane pa) hide part of polygon b (in plane pb) from
    // any eye? Only when a reaches in front of b's plane and b behind a's.
    bool mayhide(const Vec3* a, int na, const Plane& pa, const Vec3* b, int nb, const Plane& pb) const {
        bool front = false, behind = false;
        for (int i = 0; i < na && !front; ++i) front = dot(pb.n, a[i]) - pb.d > eps_;
        for (int i = 0; i < nb && !behind; ++i) behind = dot(pa.n, b[i]) - pa.d < -eps_;
        return front && behind;
    }

    // Do the pictures of polygons a and b seen along direction k overlap by
    // more than the rounding of shared edges?
    bool overlap(const Vec3* a, int na, const Vec3* b, int nb, int k) const {
        const Vec3 r = axes_[k][0], u = axes_[k][1];
        double ax[4], ay[4], bx[4], by[4];
        for (int i = 0; i < na; ++i) ax[i] = dot(a[i], r), ay[i] = dot(a[i], u);
        for (int i = 0; i < nb; ++i) bx[i] = dot(b[i], r), by[i] = dot(b[i], u);
        // Separating axes: the edge normals of both pictures.
        const double tol = 16 * eps_;
        for (int pass = 0; pass < 2; ++pass) {
            const double *px = pass ? bx : ax, *py = pass ? by : ay;
            const int n = pass ? nb : na;
            for (int i = 0; i < n; ++i) {
                int j = (i + 1) % n;
                double nx = py[j] - py[i], ny = px[i] - px[j];
                double len = std::sqrt(nx * nx + ny * ny);
                if (len <= tol) continue;
                nx /= len, ny /= len;
                double alo = 1e300, ahi = -1e300, blo = 1e300, bhi = -1e300;
                for (int q = 0; q < na; ++q) {
                    double v = ax[q] * nx + ay[q] * ny;
                    alo = std::min(alo, v), ahi = std::max(ahi, v);
                }
                for (int q = 0; q < nb; ++q) {
                    double v = bx[q] * nx + by[q] * ny;
                    blo = std::min(blo, v), bhi = std::max(bhi, v);
                }
                if (ahi <= blo + tol || bhi <= alo + tol) return false;
            }
        }
        return true;
    }

    // Is polygon a (in plane pa) nearer than polygon b (in plane pb)
    // somewhere their pictures seen from far along direction k overlap?
    // Both face the direction. Over the overlap, a convex polygon, the
    // difference of their depths is affine, so its corners decide.
    // With nearerarea, also the area of the picture where a is nearer.
    bool nearer(const Vec3* a, int na, const Plane& pa, const Vec3* b, int nb, const Plane& pb, int k,
                double* nearerarea = nullptr) const {
        if (!overlap(a, na, b, nb, k)) return false;
        const Vec3 r = axes_[k][0], u = axes_[k][1], d = viewdirections()[k];
        const double da = dot(pa.n, d), db = dot(pb.n, d);
        // Nearly edge-on, the depth along the line of sight is ill-defined.
        if (da < 1e-6 || db < 1e-6) {
            if (nearerarea) *nearerarea = HUGE_VAL;
            return true;
        }
        double px[9], py[9], qx[9], qy[9];
        int n = na;
        for (int i = 0; i < na; ++i) px[i] = dot(a[i], r), py[i] = dot(a[i], u);
        double bx[4], by[4], area = 0;
        for (int i = 0; i < nb; ++i) bx[i] = dot(b[i], r), by[i] = dot(b[i], u);
        for (int i = 0; i < nb; ++i) area += bx[i] * by[(i + 1) % nb] - bx[(i + 1) % nb] * by[i];
        const double turn = area >= 0 ? 1 : -1;
        // a's picture clipped to the inside of each edge of b's.
        for (int e = 0; e < nb && n > 0; ++e) {
            const int f = (e + 1) % nb;
            const double ex = bx[f] - bx[e], ey = by[f] - by[e];
            auto inside = [&](double x, double y) { return turn * (ex * (y - by[e]) - ey * (x - bx[e])); };
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                const double hi = inside(px[i], py[i]), hj = inside(px[j], py[j]);
                if (hi >= 0) qx[m] = px[i], qy[m] = py[i], ++m;
                if ((hi > 0 && hj < 0) || (hi < 0 && hj > 0)) {
                    const double t = hi / (hi - hj);
                    qx[m] = px[i] + (px[j] - px[i]) * t, qy[m] = py[i] + (py[j] - py[i]) * t, ++m;
                }
            }
            n = m;
            std::copy(qx, qx + m, px), std::copy(qy, qy + m, py);
        }
        const double tol = 16 * eps_;
        if (nearerarea) {
            // The overlap cut where the depths cross: one line, as their
            // difference is affine.
            double h[8];
            bool any = false;
            for (int i = 0; i < n; ++i) {
                const Vec3 q = r * px[i] + u * py[i];
                h[i] = (pa.d - dot(pa.n, q)) / da - (pb.d - dot(pb.n, q)) / db - tol;
                any = any || h[i] > 0;
            }
            if (!any) return false;
            int m = 0;
            for (int i = 0; i < n; ++i) {
                const int j = (i + 1) % n;
                if (h[i] >= 0) qx[m] = px[i], qy[m] = py[i], ++m;
                if ((h[i] > 0 && h[j] < 0) || (h[i] < 0 && h[j] > 0)) {
                    const double t = h[i] / (h[i] - h[j]);
                    qx[m] = px[i] + (px[j] - px[i]) * t, qy[m] = py[i] + (py[j] - py[i]) * t, ++m;
                }
            }
            double twice = 0;
            for (int i = 0; i < m; ++i) twice += qx[i] * qy[(i + 1) % m] - qx[(i + 1) % m] * qy[i];
            *nearerarea = std::abs(twice) / 2;
            return true;
        }
        for (int i = 0; i < n; ++i) {
            const Vec3 q = r * px[i] + u * py[i];
            const double wa = (pa.d - dot(pa.n, q)) / da, wb = (pb.d - dot(pb.n, q)) / db;
            if (wa - wb > tol) return true;
        }
        return false;
    }

    // Can straddling triangle t go whole to side s of plane p? The part of
    // it on the other side, tpart, is then painted in the wrong place
    // relative to the triangles of that side and of the plane (others):
    // after them for the directions whose walk puts the eye on side s,
    // before them for the rest. Whole is right when, seen along each of the
    // 32 directions, no such triangle facing the eye can hide tpart (or be
    // hidden by it) where it is painted the wrong way round. The orders are
    // so proven for those 32 eyes; between them the tables are as good as
    // the BSP's choice of planes, which the quality tests measure.
    //
    // Straddling triangles not yet placed end on either side, whole or in
    // pieces, and are wrong by their own parts: against those (wholeside
    // true) all of t is checked against all of them. Those placed before t
    // were so checked against t, and are among the others where they went
    // (unless the orders are to be remade from sight drawings: see roomy_).
    //
    // With spent, a fault is allowed: what is painted wrong along each
    // direction is added up there, and whole is right while no direction's
    // sum passes budget.
    bool goeswhole(const Plane& p, int t, int s, std::span<const int> others, bool wholeside,
                   double* spent = nullptr, double budget = 0) const {
        Vec3 part[4];
        const int np = wholeside ? 3 : clippart(p, t, -s, part);
        if (wholeside)
            for (int k = 0; k < 3; ++k) part[k] = pos_[tris_[t].v[k]];
        const Plane& pt = planes_[tris_[t].plane];
        bool after[32], facing[32];
        for (int k = 0; k < 32; ++k) {
            after[k] = eyeinfront(p, viewdirections()[k], eyes_[k]) == (s > 0);
            facing[k] = dot(pt.n, viewdirections()[k]) > 0;
        }
        for (int x : others) {
            if (x == t) continue;
            const Plane& px = planes_[tris_[x].plane];
            const Vec3 xv[3] = {pos_[tris_[x].v[0]], pos_[tris_[x].v[1]], pos_[tris_[x].v[2]]};
            const bool xhides = mayhide(xv, 3, px, part, np, pt), hidesx = mayhide(part, np, pt, xv, 3, px);
            if (!xhides && !hidesx) continue;
            for (int k = 0; k < 32; ++k) {
                if (!facing[k] || dot(px.n, viewdirections()[k]) <= 0) continue;
                if (spent) {
                    double a = 0;
                    if (after[k] ? xhides && nearer(xv, 3, px, part, np, pt, k, &a)
                                 : hidesx && nearer(part, np, pt, xv, 3, px, k, &a)) {
                        spent[k] += a;
                        if (spent[k] > budget) return false;
                    }
                    continue;
                }
                if (after[k] ? xhides && nearer(xv, 3, px, part, np, pt, k) : hidesx && nearer(part, np, pt, xv, 3, px, k))
                    return false;
            }
        }
        return true;
    }

    void partition(const std::vector<int>& set, int pl, std::vector<int>* on,
                   std::vector<int>* front, std::vector<int>* back, bool cutall) {
        const Plane p = planes_[pl];
        std::unordered_map<uint64_t, int> cache;
        std::vector<int> straddling;
        for (int i : set) {
            int w = reach(p, i);
            if (w == 0) on->push_back(i);
            else if (w == 1) front->push_back(i);
            else if (w == -1) back->push_back(i);
            else straddling.push_back(i);
        }
        // A straddling triangle is cut only where an order needs the cut:
        // first choice the side it reaches into most, then the other.
        std::vector<int> others;
        for (size_t j = 0; j < straddling.size(); ++j) {
            const int i = straddling[j];
            const BTri& t = tris_[i];
            double lo = 0, hi = 0;
            for (int v : t.v) {
                double h = dot(p.n, pos_[v]) - p.d;
                lo = std::min(lo, h), hi = std::max(hi, h);
            }
            bool placed = false;
            for (int s : {hi >= -lo ? 1 : -1, hi >= -lo ? -1 : 1}) {
                if (cutall) break;
                others.assign(on->begin(), on->end());
                const std::vector<int>& opp = s > 0 ? *back : *front;
                others.insert(others.end(), opp.begin(), opp.end());
                if (goeswhole(p, i, s, others, false) && goeswhole(p, i, s, std::span<const int>(straddling).subspan(roomy_ ? 0 : j + 1), true)) {
                    (s > 0 ? front : back)->push_back(i);
                    placed = true;
                    break;
                }
            }
            if (placed) continue;
            if (!cutall && !roomy_ && perunit_ > 0) {
                // Whole to a side after all if what that paints wrong is a
                // few pixels at most, along every direction.
                const double budget = faultarea(i);
                for (int s : {hi >= -lo ? 1 : -1, hi >= -lo ? -1 : 1}) {
                    if (!(budget > 0)) break;
                    double spent[32] = {};
                    others.assign(on->begin(), on->end());
                    const std::vector<int>& opp = s > 0 ? *back : *front;
                    others.insert(others.end(), opp.begin(), opp.end());
                    if (goeswhole(p, i, s, others, false, spent, budget) &&
                        goeswhole(p, i, s, std::span<const int>(straddling).subspan(j + 1), true, spent, budget)) {
                        (s > 0 ? front : back)->push_back(i);
                        placed = true;
                        break;
                    }
                }
                if (placed) continue;
            }
            if (!roomy_) {
                // One that reaches across by a sliver of its size goes whole
                // all the same (see place()): cutting it would leave a sliver
                // and a near copy of itself, and the orders' fault is no
                // larger than the sliver.
                double e = 0;
                for (int k = 0; k < 3; ++k) e = std::max(e, length(pos_[t.v[(k + 1) % 3]] - pos_[t.v[k]]));
                if (std::min(-lo, hi) <= kSliver * e) {
                    (hi >= -lo ? front : back)->push_back(i);
                    continue;
                }
            }
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = side(p, t.v[k]);
            // Walk the corners in order, emitting the polygon on each
            // side; each is a triangle or a quad, fanned from its first
            // corner so the winding is kept.
            std::vector<int> fp, bp;
            for (int k = 0; k < 3; ++k) {
                int a = t.v[k], b = t.v[(k + 1) % 3];
                int ca = c[k], cb = c[(k + 1) % 3];
                if (ca >= 0) fp.push_back(a);
                if (ca <= 0) bp.push_back(a);
                if ((ca > 0 && cb < 0) || (ca < 0 && cb > 0)) {
                    int v = splitvertex(a, b, p, &cache);
                    fp.push_back(v);
                    bp.push_back(v);
                }
            }
            const BTri from = t;
            for (size_t k = 1; k + 1 < fp.size(); ++k) addpiece(front, fp[0], fp[k], fp[k + 1], from);
            for (size_t k = 1; k + 1 < bp.size(); ++k) addpiece(back, bp[0], bp[k], bp[k + 1], from);
        }
    }

    // kFaultPixels of the largest screen seen from the eye nearest to
    // triangle i, in the model's units of area; 0 when an eye may come
    // as near as the triangle.
    double faultarea(int i) const {
        double far = 0;
        for (int v : tris_[i].v) far = std::max(far, length(pos_[v] - target_));
        const double near = eyedistance_ - far;
        if (!(near > 0)) return 0;
        const double pixel = near / perunit_;
        return kFaultPixels * pixel * pixel;
    }

    // Where a triangle lies against a plane, without the sliver allowance:
    // 0 in it, 1 in front, -1 behind, 2 across.
    int reach(const Plane& p, int i) const {
        bool hasf = false, hasb = false;
        for (int v : tris_[i].v) {
            double h = dot(p.n, pos_[v]) - p.d;
            hasf |= h > eps_, hasb |= h < -eps_;
        }
        return !hasf && !hasb ? 0 : !hasb ? 1 : !hasf ? -1 : 2;
    }

    double eps_;
    bool smooth_;
    std::function<void(double)> progress_;
    size_t pending_, settled_ = 0, calls_ = 0;
    // Right and up of the picture seen along each of the 32 directions.
    std::array<std::array<Vec3, 2>, 32> axes_ = [] {
        std::array<std::array<Vec3, 2>, 32> a;
        for (int k = 0; k < 32; ++k) {
            Vec3 d = viewdirections()[k];
            Vec3 r = normalized(cross(std::abs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0}, d));
            a[k] = {r, cross(d, r)};
        }
        return a;
    }();
    std::vector<Vec3> pos_, nrm_;
    std::vector<Plane> planes_;
    std::vector<BTri> tris_;
    std::vector<Node> nodes_;
    std::array<std::vector<Vec3>, 32> eyes_;
    // Orders remade from sight drawings move single faces: a straddler is
    // then checked whole against every other straddler, placed or not, and
    // the pieces the stricter check cuts give those orders room.
    bool roomy_ = false;
    std::vector<char> seen_;
    Vec3 target_;
    double eyedistance_ = 0, perunit_ = 0;   // perunit_ 0: no screen known
};

// Cuts a mesh in two by the plane through the median of its triangle centres
// along the longest axis; straddling triangles go to the side of their centre
// (the parts' regions then overlap a little, which the render-list grouping
// handles like any two touching objects).
int halve(const Mesh& m, const std::vector<int>& src, Mesh* a, Mesh* b, std::vector<int>* sa,
          std::vector<int>* sb) {
    std::vector<std::pair<double, int>> key;
    Vec3 lo, hi;
    m.boundingbox(&lo, &hi);
    Vec3 e = hi - lo;
    int axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
    for (size_t i = 0; i < m.tris.size(); ++i) {
        const Tri& t = m.tris[i];
        Vec3 c = m.pos[t.a] + m.pos[t.b] + m.pos[t.c];
        key.push_back({axis == 0 ? c.x : axis == 1 ? c.y : c.z, static_cast<int>(i)});
    }
    std::sort(key.begin(), key.end());
    for (size_t k = 0; k < key.size(); ++k) {
        bool first = k < key.size() / 2;
        (first ? a : b)->tris.push_back(m.tris[key[k].second]);
        (first ? sa : sb)->push_back(src[key[k].second]);
    }
    for (Mesh* d : {a, b}) {
        d->pos = m.pos;
        d->normals = m.normals;
    }
    return axis;
}

// Keeps only the vertices the triangles use, in first-use order.
void compact(Mesh* m) {
    std::vector<int> map(m->pos.size(), -1);
    Mesh out;
    for (Tri& t : m->tris)
        for (int* v : {&t.a, &t.b, &t.c}) {
            if (map[*v] < 0) {
                map[*v] = static_cast<int>(out.pos.size());
                out.pos.push_back(m->pos[*v]);
                if (m->smooth()) out.normals.push_back(m->normals[*v]);
            }
            *v = map[*v];
        }
    out.tris = std::move(m->tris);
    *m = std::move(out);
}

bool orderpart(const Mesh& m, const std::vector<int>& src, const OrderOptions& opt, int maxpoints,
               const std::function<void(double)>& progress, OrderedPart* out) {
    Vec3 lo, hi;
    m.boundingbox(&lo, &hi);
    double size = std::max(length(hi - lo), 1e-30);
    // The tolerance follows the mesh's size and, for a small mesh far from
    // the origin, the rounding of its coordinates.
    double far = std::max({std::abs(lo.x), std::abs(lo.y), std::abs(lo.z), std::abs(hi.x), std::abs(hi.y), std::abs(hi.z)});
    Cutter cut(m, std::max(size * 1e-9, far * 1e-12), progress);
    const auto& dirs = viewdirections();
    const auto& radius = directionradius();
    std::array<std::vector<Vec3>, 32> eyes;
    for (int k = 0; k < 32; ++k) {
        // Sample eyes of the class: its direction and a ring around it well
        // inside its region, at the camera's distance and farther out.
        if (opt.haveeye && opt.distance > 0) {
            Vec3 d = dirs[k];
            Vec3 a = normalized(cross(std::abs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0}, d));
            Vec3 b = cross(d, a);
            double r = radius[k] * 0.6;
            std::vector<Vec3> us{d};
            for (int i = 0; i < 6; ++i) {
                double t = i * M_PI / 3;
                us.push_back(normalized(d * std::cos(r) + (a * std::cos(t) + b * std::sin(t)) * std::sin(r)));
            }
            for (double f : {1.0, 1.5, 3.0})
                for (const Vec3& u : us) eyes[k].push_back(opt.target + u * (opt.distance * f));
        }
    }
    cut.seteyes(eyes);
    cut.setroomy(opt.sightorders);
    if (!opt.seen.empty()) {
        std::vector<char> seen(src.size());
        for (size_t i = 0; i < src.size(); ++i) seen[i] = opt.seen[src[i]];
        cut.setseen(std::move(seen));
    }
    // The renderer draws a unit at distance z over pich/2 * 1.5 * focal / z
    // rows; the largest screen has kMaxFrameSide.
    if (opt.haveeye && opt.distance > 0 && opt.focal > 0)
        cut.setscreen(opt.target, opt.distance, kMaxFrameSide / 2.0 * 1.5 * opt.focal);
    // Triangles no eye sees are painted first in every table, before all
    // that hides them: they need no place in the tree, and no cuts.
    std::vector<int> all, hidden;
    for (int i = 0; i < static_cast<int>(m.tris.size()); ++i) (cut.seen(i) ? all : hidden).push_back(i);
    cut.leaveout(hidden.size());
    int root = all.empty() ? -1 : cut.build(std::move(all), 0);

    // The triangles that survive in the leaves and planes of the tree, found
    // by one walk; then renumbered densely.
    std::vector<int> order = hidden;
    cut.walk(root, {0, 0, 1}, {}, &order);
    if (static_cast<int>(order.size()) > opt.maxtriangles) return false;
    std::vector<int> newno(cut.trianglecount(), -1);
    std::vector<int> vmap(cut.pos().size(), -1);
    OrderedPart part;
    for (int t : order) {
        newno[t] = static_cast<int>(part.mesh.tris.size());
        const BTri& bt = cut.tri(t);
        int v[3];
        for (int k = 0; k < 3; ++k) {
            int o = bt.v[k];
            if (vmap[o] < 0) {
                vmap[o] = static_cast<int>(part.mesh.pos.size());
                part.mesh.pos.push_back(cut.pos()[o]);
                if (m.smooth()) part.mesh.normals.push_back(cut.nrm()[o]);
            }
            v[k] = vmap[o];
        }
        part.mesh.tris.push_back({v[0], v[1], v[2]});
        part.facenormals.push_back(cut.plane(bt.plane).n);
        part.source.push_back(src[bt.src]);
    }
    if (static_cast<int>(part.mesh.pos.size()) > maxpoints) return false;

    double meshradius = 0;
    Vec3 centre = opt.haveeye ? opt.target : (lo + hi) * 0.5;
    for (const Vec3& v : m.pos) meshradius = std::max(meshradius, length(v - centre));
    for (int k = 0; k < 32; ++k) {
        std::vector<int> seq = hidden;
        cut.walk(root, dirs[k], eyes[k], &seq);
        auto& table = part.ddh[k];
        table.reserve(seq.size());
        for (int t : seq)
            if (!facesaway(cut.plane(cut.tri(t).plane).n, k, meshradius, opt.haveeye ? opt.distance : 0))
                table.push_back(newno[t]);
    }
    *out = std::move(part);
    return true;
}

}  // namespace

// The share of a mesh's faces that must be hidden from every eye before
// they are taken out of its tree.
constexpr double kHiddenShare = 0.25;

std::vector<OrderedPart> buildorders(const Mesh& input, const OrderOptions& opt) {
    const int maxpoints = opt.maxpoints > 0 ? opt.maxpoints
                          : input.smooth() ? kMaxPointsSmooth
                                           : kMaxPointsFaceted;
    auto t0 = std::chrono::steady_clock::now();
    if (opt.progress)
        std::fprintf(stderr, "kmx build: %s: ordering %zu triangles\n", opt.label.c_str(), input.tris.size());
    std::vector<OrderedPart> parts;
    // With the camera fixed, faces no eye sees are taken out of the tree
    // (orderpart) where they are many: a machine's inside behind its
    // casing. A few are not worth a tree other than the one all would make.
    // That pass takes about as long as ordering what is left: the first half
    // of the stage's bar is its.
    OrderOptions withseen;
    std::function<void(double)> onprogress = opt.onprogress;
    if (opt.hiddenfirst && opt.haveeye && opt.distance > 0 && !opt.sightorders && opt.seen.empty()) {
        withseen = opt;
        std::function<void(double)> seenprogress;
        if (opt.onprogress) {
            seenprogress = [&opt](double f) { opt.onprogress(0.5 * f); };
            onprogress = [&opt](double f) { opt.onprogress(0.5 + 0.5 * f); };
        }
        withseen.seen = seenfaces(input, opt.target, opt.distance, kHiddenShare, seenprogress);
        if (opt.progress && !withseen.seen.empty())
            std::fprintf(stderr, "kmx build: %s: %td of %zu triangles hidden from every eye\n", opt.label.c_str(),
                         std::count(withseen.seen.begin(), withseen.seen.end(), 0), input.tris.size());
    }
    const OrderOptions& o2 = withseen.seen.empty() ? opt : withseen;
    // Work list of regions still to order; a region whose ordered form does
    // not fit one geometry is halved and tried again.
    std::vector<Mesh> todo{input};
    std::vector<std::vector<int>> todosrc(1);
    std::vector<std::vector<std::pair<int, bool>>> todoregion(1);
    double done = 0;   // input triangles whose region is ordered
    for (size_t i = 0; i < input.tris.size(); ++i) todosrc[0].push_back(static_cast<int>(i));
    compact(&todo.back());
    while (!todo.empty()) {
        Mesh m = std::move(todo.back());
        std::vector<int> src = std::move(todosrc.back());
        std::vector<std::pair<int, bool>> region = std::move(todoregion.back());
        todo.pop_back();
        todosrc.pop_back();
        todoregion.pop_back();
        OrderedPart part;
        // The share done: regions finished, and of this one what its
        // cutter reports.
        std::function<void(double)> regionprogress;
        if (onprogress) {
            const double total = std::max<size_t>(1, input.tris.size()), here = m.tris.size();
            regionprogress = [&onprogress, total, here, done](double f) { onprogress((done + f * here) / total); };
        }
        // Cutting adds triangles; regions are halved before ordering when
        // they already come near the limits.
        bool small = static_cast<int>(m.tris.size()) <= opt.maxtriangles * 3 / 4 &&
                     static_cast<int>(m.pos.size()) <= maxpoints * 3 / 4;
        if ((small || m.tris.size() <= 1) && orderpart(m, src, o2, maxpoints, regionprogress, &part)) {
            done += m.tris.size();
            if (onprogress) onprogress(done / std::max<double>(1, input.tris.size()));
            part.region = region;
            parts.push_back(std::move(part));
            if (opt.progress)
                std::fprintf(stderr, "kmx build: %s: part %zu, %zu triangles\n", opt.label.c_str(),
                             parts.size(), parts.back().mesh.tris.size());
            continue;
        }
        if (m.tris.size() <= 1)
            throw BuildError(opt.label + ": a single triangle does not fit the limits");
        Mesh a, b;
        std::vector<int> sa, sb;
        const int axis = halve(m, src, &a, &b, &sa, &sb);
        compact(&a);
        compact(&b);
        todo.push_back(std::move(b));
        todo.push_back(std::move(a));
        todosrc.push_back(std::move(sb));
        todosrc.push_back(std::move(sa));
        region.push_back({axis, true});
        todoregion.push_back(region);
        region.back().second = false;
        todoregion.push_back(std::move(region));
    }
    if (opt.progress) {
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::fprintf(stderr, "kmx build: %s: %zu part(s) in %.2f s\n", opt.label.c_str(), parts.size(), s);
    }
    return parts;
}

}  // namespace kmx::build
