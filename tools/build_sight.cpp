// build_sight.cpp -- orders from depth-buffered drawings over each direction's
// class of eyes.
#include "tools/build_sight.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <queue>
#include <thread>

#include "tools/build_order.h"

namespace kmx::build {
namespace {

// The drawings: the saver's smallest window, where the renderer's rounding
// of corners to whole pixels costs the most.
constexpr int kW = 320, kH = 200;
// Sphere points spread evenly; each falls into the class of the direction
// the renderer would pick for an eye there (some 40 a class, and the
// direction itself). One order serves every eye of a class, and most of
// what it leaves wrong is where eyes of the class disagree (legs seen
// across legs, a ground seen at a grazing angle): half as many eyes leave
// gaps between them where the order is decided for none.
constexpr int kSpherePoints = 1200;
// Eye distances as multiples of the camera's: the saver's camera turns at
// its own distance and zooms out, never in.
constexpr double kDistances[] = {1.0, 1.3, 1.8, 3.0};

// A pixel of an eye weighs kUnit / (pixels the eye sees); constraints
// lighter than kMinWeight in all are dropped.
constexpr uint64_t kUnit = uint64_t(1) << 24;
constexpr uint64_t kMinWeight = kUnit / 1000;

// (from << 32 | to): from must be painted before to; and its weight. While
// drawing, kInside marks constraints from pixels the face itself covers.
constexpr uint64_t kInside = uint64_t(1) << 63;
using Edge = std::pair<uint64_t, uint64_t>;

int classof(Vec3 u) {
    const auto& d = viewdirections();
    int best = 0;
    for (int k = 1; k < 32; ++k)
        if (dot(u, d[k]) > dot(u, d[best])) best = k;
    return best;
}

std::array<std::vector<Vec3>, 32> sampledirections() {
    std::array<std::vector<Vec3>, 32> out;
    for (int k = 0; k < 32; ++k) out[k].push_back(viewdirections()[k]);
    for (int i = 0; i < kSpherePoints; ++i) {
        double z = 1 - 2 * (i + 0.5) / kSpherePoints, r = std::sqrt(1 - z * z);
        double a = i * M_PI * (3 - std::sqrt(5.0)) + 0.3;
        Vec3 u{r * std::cos(a), r * std::sin(a), z};
        out[classof(u)].push_back(u);
    }
    return out;
}

struct Projected {
    int face;               // local number: the position in the direction's order
    double sx[3], sy[3], iz[3];
    double area;
    int x0, x1, y0, y1;
};

// Faces whose paint is the same where they overlap on the screen: one key,
// one side, and one plane unless both are painted flat.
struct Look {
    const std::vector<SightFace>& faces;
    const std::vector<Vec3>& normal;
    const std::vector<double>& offset;
    bool operator()(int a, int b) const {
        if (faces[a].key != faces[b].key || !(length(normal[a] - normal[b]) < 1e-9)) return false;
        if (faces[a].flat && faces[b].flat) return true;
        const double tol = 1e-9 * (1 + std::abs(offset[a]));
        return std::abs(offset[a] - offset[b]) < tol;
    }
};

// The constraints one eye gives: every face the renderer paints over a pixel
// where another is seen is painted before the one seen.
void drawfrom(const std::vector<SightFace>& faces, const Look& samelook, bool bleed, const std::vector<int>& order, Vec3 eye, Vec3 target,
              double focal, std::vector<double>& invz, std::vector<int>& who, std::vector<int>& shown,
              std::vector<Projected>& proj,
              std::vector<Edge>& edges) {
    Vec3 f = normalized(target - eye);
    Vec3 r = cross(f, {0, 0, 1});
    if (length(r) < 1e-9) r = cross(f, {1, 0, 0});
    r = normalized(r);
    Vec3 u = cross(r, f);
    const double scale = kH / 2.0 * 1.5 * focal;
    proj.clear();
    for (size_t i = 0; i < order.size(); ++i) {
        const SightFace& sf = faces[order[i]];
        Vec3 wn = cross(sf.p[1] - sf.p[0], sf.p[2] - sf.p[0]);
        if (!(dot(wn, eye) > dot(wn, sf.p[0]))) continue;   // the renderer's back-face test
        Projected p;
        p.face = static_cast<int>(i);
        bool behind = false;
        for (int k = 0; k < 3; ++k) {
            Vec3 d = sf.p[k] - eye;
            double vz = dot(d, f);
            if (vz <= 1e-9) behind = true;
            p.sx[k] = scale * dot(d, r) / vz + kW / 2.0;
            // Rows go up the picture, as the renderer's frame has them.
            p.sy[k] = kH / 2.0 + scale * dot(d, u) / vz;
            p.iz[k] = 1 / vz;
        }
        if (behind) continue;
        p.area = (p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) - (p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0]);
        if (std::abs(p.area) < 1e-12) continue;
        // Limited in double first: a corner near the eye's plane projects
        // anywhere.
        auto limit = [](double v, int hi) { return static_cast<int>(std::clamp(v, -1.0, double(hi))); };
        p.x0 = std::max(0, limit(std::floor(std::min({p.sx[0], p.sx[1], p.sx[2]})), kW));
        p.x1 = std::min(kW - 1, limit(std::ceil(std::max({p.sx[0], p.sx[1], p.sx[2]})), kW));
        p.y0 = std::max(0, limit(std::floor(std::min({p.sy[0], p.sy[1], p.sy[2]})), kH));
        p.y1 = std::min(kH - 1, limit(std::ceil(std::max({p.sy[0], p.sy[1], p.sy[2]})), kH));
        if (p.x0 > p.x1 || p.y0 > p.y1) continue;
        proj.push_back(p);
    }
    std::fill(invz.begin(), invz.end(), 0.0);
    std::fill(who.begin(), who.end(), -1);
    // Calls back with each pixel a face covers and its 1/z there.
    auto cover = [](const Projected& p, auto&& at) {
        const double inv = 1 / p.area;
        for (int y = p.y0; y <= p.y1; ++y) {
            const double py = y + 0.5;
            for (int x = p.x0; x <= p.x1; ++x) {
                const double px = x + 0.5;
                double w0 = ((p.sx[1] - px) * (p.sy[2] - py) - (p.sx[2] - px) * (p.sy[1] - py)) * inv;
                double w1 = ((p.sx[2] - px) * (p.sy[0] - py) - (p.sx[0] - px) * (p.sy[2] - py)) * inv;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                at(y * kW + x, w0 * p.iz[0] + w1 * p.iz[1] + w2 * p.iz[2]);
            }
        }
    };
    // What the renderer paints of a face (walkrows). Calls back with whether
    // the pixel's centre is inside the face itself, and the face's 1/z there.
    auto snapped = [&cover](const Projected& p, auto&& at) {
        // A face reaching far out of the frame is cut by the renderer's
        // view pyramid first, and its rounding is that of the cut corners:
        // such faces are large, and taken as they cover pixels themselves.
        for (int k = 0; k < 3; ++k)
            if (!(std::abs(p.sx[k]) < 4 * kW && std::abs(p.sy[k]) < 4 * kH)) {
                cover(p, [&](int px, double z) { at(px, true, z); });
                return;
            }
        const double inv = 1 / p.area;
        auto row = [&](int y, int xa, int xb) {
            if (y < 0 || y >= kH) return;
            const int xl = std::max(0, std::min(xa, xb)), xr = std::min(kW - 1, std::max(xa, xb));
            const double py = y + 0.5;
            for (int x = xl; x <= xr; ++x) {
                const double px = x + 0.5;
                double w0 = ((p.sx[1] - px) * (p.sy[2] - py) - (p.sx[2] - px) * (p.sy[1] - py)) * inv;
                double w1 = ((p.sx[2] - px) * (p.sy[0] - py) - (p.sx[0] - px) * (p.sy[2] - py)) * inv;
                double w2 = 1 - w0 - w1;
                at(y * kW + x, w0 >= 0 && w1 >= 0 && w2 >= 0, w0 * p.iz[0] + w1 * p.iz[1] + w2 * p.iz[2]);
            }
        };
        walkrows(p.sx, p.sy, row);
    };
    for (const Projected& p : proj)
        cover(p, [&](int px, double z) {
            if (z > invz[px]) invz[px] = z, who[px] = p.face;
        });
    // The renderer rounds corners to whole pixels: a face a fraction of a
    // pixel thin still paints a row, and a face seen at a pixel may not
    // reach it. What it paints over a pixel where another face is seen
    // must come first; what shows there is the face seen where the
    // renderer reaches the pixel with it, or else a face that looks the
    // same (one key, one plane) that reaches it.
    std::fill(shown.begin(), shown.end(), -1);
    for (const Projected& p : proj)
        snapped(p, [&](int px, bool, double) {
            const int w = who[px];
            if (w == p.face) shown[px] = w;
            else if (w >= 0 && shown[px] < 0 && samelook(order[p.face], order[w])) shown[px] = p.face;
        });
    // Every eye counts alike, as every frame does for the viewer: a pixel
    // weighs the less the more the eye sees.
    long covered = 0;
    for (int w : who) covered += w >= 0;
    const uint64_t unit = std::max<uint64_t>(1, kUnit / std::max(1L, covered));
    const size_t first = edges.size();
    for (const Projected& p : proj) {
        int last = -1, lastsame = -1;
        uint64_t count = 0;
        bool lastinside = false;
        auto flush = [&] {
            if (last >= 0)
                edges.push_back({static_cast<uint64_t>(p.face) << 32 | static_cast<uint32_t>(last) |
                                     (lastinside ? kInside : 0),
                                 count});
            last = -1, count = 0;
        };
        snapped(p, [&](int px, bool inside, double z) {
            const int w = who[px], t = shown[px];
            if (t < 0 || w == p.face || t == p.face) return;
            // Faces of one key in one plane look alike where they meet.
            if (w == lastsame) return;
            if (samelook(order[p.face], order[w])) {
                lastsame = w;
                return;
            }
            // Coincident faces are left to whatever order they have.
            if (!inside && !bleed) return;
            if (inside && z >= invz[px] * (1 - 1e-7)) return;
            // Where the face (or its surface) is seen a pixel away, its
            // edge is drawn a pixel off: that is no fault of the order.
            const int x = px % kW, y = px / kW;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= kW || yy >= kH) continue;
                    const int n = who[yy * kW + xx];
                    if (n == p.face || (n >= 0 && samelook(order[p.face], order[n]))) return;
                }
            if (t != last || inside != lastinside) flush(), last = t, lastinside = inside;
            count += unit;
        });
        flush();
    }
    // Merged by pair, so that the eyes' lists stay short.
    std::sort(edges.begin() + first, edges.end());
    size_t o = first;
    for (size_t i = first; i < edges.size(); ++i) {
        if (o > first && edges[o - 1].first == edges[i].first) edges[o - 1].second += edges[i].second;
        else edges[o++] = edges[i];
    }
    edges.resize(o);
}

// Merges the sorted runs of edges into one, summing weights.
void mergeinto(std::vector<Edge>& acc, std::vector<Edge>& more, std::vector<Edge>& tmp) {
    tmp.clear();
    tmp.reserve(acc.size() + more.size());
    size_t i = 0, j = 0;
    while (i < acc.size() || j < more.size()) {
        Edge e;
        if (j >= more.size() || (i < acc.size() && acc[i].first < more[j].first)) e = acc[i++];
        else if (i >= acc.size() || more[j].first < acc[i].first) e = more[j++];
        else e = {acc[i].first, acc[i].second + more[j].second}, ++i, ++j;
        tmp.push_back(e);
    }
    acc.swap(tmp);
    more.clear();
}

// Moves single faces to where they break less constraint weight, a few
// passes over the order: a face moved left past a neighbour fixes the
// constraints that put it before that neighbour and breaks those that put
// it after, and the other way round moving right. The best place is found
// among the neighbours' places alone.
void improve(std::vector<int>& order, const std::vector<int>& ostart, const std::vector<int>& oto,
             const std::vector<uint64_t>& ow, const std::vector<int>& istart, const std::vector<int>& ifrom,
             const std::vector<uint64_t>& iw) {
    const int n = static_cast<int>(order.size());
    std::vector<int> pos(n);
    for (int i = 0; i < n; ++i) pos[order[i]] = i;
    std::vector<std::pair<int, int64_t>> left, right;   // (place, gain of passing it)
    for (int pass = 0; pass < 6; ++pass) {
        bool moved = false;
        for (int v = 0; v < n; ++v) {
            const int p = pos[v];
            left.clear(), right.clear();
            for (int e = ostart[v]; e < ostart[v + 1]; ++e) {
                const int q = pos[oto[e]];
                const int64_t w = static_cast<int64_t>(ow[e]);
                if (q < p) left.push_back({q, w});      // broken: passing fixes it
                else right.push_back({q, -w});          // kept: passing breaks it
            }
            for (int e = istart[v]; e < istart[v + 1]; ++e) {
                const int q = pos[ifrom[e]];
                const int64_t w = static_cast<int64_t>(iw[e]);
                if (q < p) left.push_back({q, -w});
                else right.push_back({q, w});
            }
            int64_t best = 0;
            int to = p;
            std::sort(left.begin(), left.end(), [](auto& x, auto& y) { return x.first > y.first; });
            int64_t g = 0;
            for (size_t i = 0; i < left.size(); ++i) {
                g += left[i].second;
                if ((i + 1 == left.size() || left[i + 1].first != left[i].first) && g > best) best = g, to = left[i].first;
            }
            std::sort(right.begin(), right.end());
            g = 0;
            for (size_t i = 0; i < right.size(); ++i) {
                g += right[i].second;
                if ((i + 1 == right.size() || right[i + 1].first != right[i].first) && g > best) best = g, to = right[i].first;
            }
            if (to == p) continue;
            moved = true;
            // v goes to place to, the faces between shift by one.
            if (to < p) {
                for (int i = p; i > to; --i) order[i] = order[i - 1], pos[order[i]] = i;
            } else {
                for (int i = p; i < to; ++i) order[i] = order[i + 1], pos[order[i]] = i;
            }
            order[to] = v, pos[v] = to;
        }
        if (!moved) break;
    }
}

// A painter's order of n faces breaking as little constraint weight as it
// can: faces go out as soon as everything that must be painted before them
// is; a face of the key last placed first, else one of the key with the
// most faces free (a new run), the earliest in today's order of either.
// Where a cycle leaves none free, the face whose waiting constraints weigh
// least against those it holds up goes, its waiting ones broken.
std::vector<int> ordergraph(int n, const std::vector<Edge>& edges, const std::vector<int>& keys) {
    // Out- and in-edges, each as one array indexed by face.
    std::vector<int> ostart(n + 1, 0), istart(n + 1, 0), oto(edges.size()), ifrom(edges.size());
    std::vector<uint64_t> ow(edges.size()), iw(edges.size());
    std::vector<uint64_t> waiting(n, 0), holding(n, 0);
    for (const Edge& e : edges) ++ostart[(e.first >> 32) + 1], ++istart[(e.first & 0xffffffffu) + 1];
    for (int i = 0; i < n; ++i) ostart[i + 1] += ostart[i], istart[i + 1] += istart[i];
    {
        std::vector<int> of(ostart.begin(), ostart.end() - 1), inf(istart.begin(), istart.end() - 1);
        for (const Edge& e : edges) {
            int a = static_cast<int>(e.first >> 32), b = static_cast<int>(e.first & 0xffffffffu);
            oto[of[a]] = b, ow[of[a]++] = e.second;
            ifrom[inf[b]] = a, iw[inf[b]++] = e.second;
            waiting[b] += e.second;
            holding[a] += e.second;
        }
    }
    int nkeys = 0;
    for (int k : keys) nkeys = std::max(nkeys, k + 1);
    using MinHeap = std::priority_queue<int, std::vector<int>, std::greater<int>>;
    std::vector<MinHeap> readybykey(nkeys);
    std::vector<int> readycount(nkeys, 0);
    // Where a cycle leaves no face free: the face whose constraints still
    // waiting on others weigh least against those it holds up.
    auto stuckkey = [&](int v) { return static_cast<int64_t>(waiting[v]) - static_cast<int64_t>(holding[v]); };
    using Stuck = std::pair<int64_t, int>;
    std::priority_queue<Stuck, std::vector<Stuck>, std::greater<Stuck>> stuck;
    std::vector<char> placed(n, 0);
    for (int i = 0; i < n; ++i) {
        if (waiting[i] == 0) readybykey[keys[i]].push(i), ++readycount[keys[i]];
        else stuck.push({stuckkey(i), i});
    }
    std::vector<int> out;
    out.reserve(n);
    int lastkey = -1;
    auto pop = [&](MinHeap& h) {
        while (!h.empty() && placed[h.top()]) h.pop();
        if (h.empty()) return -1;
        int v = h.top();
        h.pop();
        return v;
    };
    while (static_cast<int>(out.size()) < n) {
        int v = lastkey >= 0 ? pop(readybykey[lastkey]) : -1;
        if (v < 0) {
            // A new run: of the key with the most faces free.
            int best = -1;
            for (int k = 0; k < nkeys; ++k)
                if (readycount[k] > 0 && (best < 0 || readycount[k] > readycount[best])) best = k;
            if (best >= 0) v = pop(readybykey[best]);
        }
        if (v < 0) {
            while (placed[stuck.top().second] || stuck.top().first != stuckkey(stuck.top().second)) stuck.pop();
            v = stuck.top().second;
            stuck.pop();
        }
        if (waiting[v] == 0) --readycount[keys[v]];
        placed[v] = 1;
        out.push_back(v);
        lastkey = keys[v];
        for (int e = ostart[v]; e < ostart[v + 1]; ++e) {
            int b = oto[e];
            if (placed[b]) continue;
            waiting[b] -= ow[e];
            if (waiting[b] == 0) readybykey[keys[b]].push(b), ++readycount[keys[b]];
            else stuck.push({stuckkey(b), b});
        }
        // Faces that had to come before v and did not: what they hold up
        // is less by v's share.
        for (int e = istart[v]; e < istart[v + 1]; ++e) {
            int a = ifrom[e];
            if (placed[a]) continue;
            holding[a] -= iw[e];
            if (waiting[a] > 0) stuck.push({stuckkey(a), a});
        }
    }
    improve(out, ostart, oto, ow, istart, ifrom, iw);
    return out;
}

}  // namespace

std::vector<char> seenfaces(const Mesh& m, Vec3 target, double distance, double hiddenshare,
                            const std::function<void(double)>& onprogress) {
    const size_t n = m.tris.size();
    double radius = 0;
    for (const Vec3& v : m.pos) radius = std::max(radius, length(v - target));
    std::vector<char> seen(n, 0);
    if (n == 0 || !(distance > radius * 1.0001)) return {};
    // Eyes at the camera's distance and farther along even spreads of
    // directions: a coarse one first (some 18 degrees apart), which already
    // sees most of what is seen at all, then one some 7 degrees apart.
    constexpr int kSide = 1024;
    constexpr int kCoarse = 128, kFine = 800;
    constexpr double kEyeDistances[] = {1.0, 1.6};
    std::vector<Vec3> eyes;
    auto spread = [&](int count, double turn) {
        eyes.clear();
        for (double f : kEyeDistances)
            for (int i = 0; i < count; ++i) {
                double z = 1 - 2 * (i + 0.5) / count, r = std::sqrt(1 - z * z);
                double a = i * M_PI * (3 - std::sqrt(5.0)) + turn;
                eyes.push_back(target + Vec3{r * std::cos(a), r * std::sin(a), z} * (distance * f));
            }
    };
    std::atomic<size_t> next{0};
    std::mutex lock;
    const int side = kSide;
    // Eyes of the passes before the running one, for the progress.
    const double alleyes = double(std::size(kEyeDistances)) * (kCoarse + kFine);
    double eyesbefore = 0;
    auto work = [&](bool caller) {
        std::vector<double> invz(size_t(side) * side);
        std::vector<int> who(size_t(side) * side);
        std::vector<char> mine(n, 0);
        for (size_t e; (e = next++) < eyes.size();) {
            const Vec3 eye = eyes[e];
            const double d = length(target - eye);
            const Vec3 f = (target - eye) * (1 / d);
            Vec3 r = cross(f, {0, 0, 1});
            if (length(r) < 1e-9) r = cross(f, {1, 0, 0});
            r = normalized(r);
            const Vec3 u = cross(r, f);
            const double s = radius / d;
            const double scale = side / 2.0 / (s / std::sqrt(1 - s * s));
            std::fill(invz.begin(), invz.end(), 0.0);
            std::fill(who.begin(), who.end(), -1);
            for (size_t i = 0; i < n; ++i) {
                const Tri& t = m.tris[i];
                const Vec3 p[3] = {m.pos[t.a], m.pos[t.b], m.pos[t.c]};
                const Vec3 wn = cross(p[1] - p[0], p[2] - p[0]);
                if (!(dot(wn, eye) > dot(wn, p[0]))) continue;
                double sx[3], sy[3], iz[3];
                for (int k = 0; k < 3; ++k) {
                    const Vec3 q = p[k] - eye;
                    const double vz = dot(q, f);
                    sx[k] = scale * dot(q, r) / vz + side / 2.0;
                    sy[k] = scale * dot(q, u) / vz + side / 2.0;
                    iz[k] = 1 / vz;
                }
                const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
                if (std::abs(area) < 1e-12) continue;
                const int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
                const int x1 = std::min(side - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
                const int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
                const int y1 = std::min(side - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
                const double inv = 1 / area;
                for (int y = y0; y <= y1; ++y) {
                    const double py = y + 0.5;
                    for (int x = x0; x <= x1; ++x) {
                        const double px = x + 0.5;
                        const double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) * inv;
                        const double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) * inv;
                        const double w2 = 1 - w0 - w1;
                        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                        const double z = w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
                        const size_t at = size_t(y) * side + x;
                        if (z > invz[at]) invz[at] = z, who[at] = static_cast<int>(i);
                    }
                }
            }
            for (int w : who)
                if (w >= 0) mine[w] = 1;
            if (caller && onprogress) onprogress((eyesbefore + double(std::min(next.load(), eyes.size()))) / alleyes);
        }
        std::lock_guard<std::mutex> g(lock);
        for (size_t i = 0; i < n; ++i) seen[i] |= mine[i];
    };
    auto run = [&] {
        next = 0;
        const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t) pool.emplace_back(work, false);
        work(true);
        for (std::thread& t : pool) t.join();
        eyesbefore += double(eyes.size());
    };
    spread(kCoarse, 0.3);
    run();
    // More eyes only ever see more.
    if (static_cast<double>(std::count(seen.begin(), seen.end(), 0)) < hiddenshare * static_cast<double>(n)) return {};
    spread(kFine, 0.7);
    run();
    return seen;
}

std::array<std::vector<int>, 32> orderbysight(const std::vector<SightFace>& faces,
                                              const std::array<std::vector<int>, 32>& orders,
                                              const SightCamera& cam, bool bleed,
                                              const std::function<void(double)>& onprogress, SightStats* stats) {
    std::array<std::vector<int>, 32> out;
    const auto dirs = sampledirections();
    std::vector<Vec3> normal(faces.size());
    std::vector<double> offset(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        normal[i] = normalized(cross(faces[i].p[1] - faces[i].p[0], faces[i].p[2] - faces[i].p[0]));
        offset[i] = dot(normal[i], faces[i].p[0]);
    }
    const Look samelook{faces, normal, offset};
    std::atomic<int> next{0}, done{0};
    std::mutex lock;
    SightStats total;
    auto work = [&] {
        std::vector<double> invz(kW * kH);
        std::vector<int> who(kW * kH);
        std::vector<int> shown(kW * kH);
        std::vector<Projected> proj;
        std::vector<Edge> acc, eye, tmp;
        for (int k; (k = next++) < 32;) {
            const std::vector<int>& order = orders[k];
            acc.clear();
            long eyes = 0;
            for (const Vec3& d : dirs[k])
                for (double f : kDistances) {
                    drawfrom(faces, samelook, bleed, order, cam.target + d * (cam.distance * f), cam.target, cam.focal,
                             invz, who, shown, proj, eye);
                    mergeinto(acc, eye, tmp);
                    ++eyes;
                }
            std::vector<int> keys(order.size());
            for (size_t i = 0; i < order.size(); ++i) keys[i] = faces[order[i]].key;
            // Constraints that the class's eyes together see only where the
            // renderer's rounding reaches past a face, and over less than a
            // small share of one frame, are left out: they are mostly that
            // rounding's noise, and they would cut the materials into short
            // runs. Where a face covers a pixel itself, its constraint holds.
            {
                for (Edge& e : acc) e.first = (e.first & ~kInside) << 1 | (e.first >> 63);
                std::sort(acc.begin(), acc.end());
                size_t o = 0;
                for (size_t i = 0; i < acc.size();) {
                    const uint64_t pair = acc[i].first >> 1;
                    uint64_t w = 0;
                    bool inside = false;
                    for (; i < acc.size() && acc[i].first >> 1 == pair; ++i) w += acc[i].second, inside |= acc[i].first & 1;
                    if (inside || w >= kMinWeight) acc[o++] = {pair, w};
                }
                acc.resize(o);
            }
            std::vector<int> local = ordergraph(static_cast<int>(order.size()), acc, keys);
            std::vector<int> pos(order.size());
            for (size_t i = 0; i < local.size(); ++i) pos[local[i]] = static_cast<int>(i);
            double weight = 0, broken = 0;
            for (const Edge& e : acc) {
                weight += e.second;
                if (pos[e.first >> 32] > pos[e.first & 0xffffffffu]) broken += e.second;
            }
            out[k].resize(order.size());
            for (size_t i = 0; i < local.size(); ++i) out[k][i] = order[local[i]];
            std::lock_guard<std::mutex> g(lock);
            total.weight += weight, total.broken += broken, total.eyes += eyes;
            if (onprogress) onprogress((++done) / 32.0);
        }
    };
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (stats) *stats = total;
    return out;
}

}  // namespace kmx::build
