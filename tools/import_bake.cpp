// import_bake.cpp -- a model's texture, indexed by its own texture
// coordinates, resampled into a map the renderer's projections index.
//
// The renderer maps by projection (planar, spherical, cylindrical), never
// by stored coordinates. So each texel of the new map is traced back to the
// surface point the projection sends to it, and takes the colour the
// model's coordinates give that point: exact wherever the projection sees
// each point of the surface once.
#include "tools/import_bake.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "tools/build_scene.h"

namespace kmx::build {

namespace {

int pow2near(double v, int lo, int hi) {
    int p = lo;
    while (p < hi && p * 1.41421356 < v) p *= 2;
    return p;
}

// Bilinear sample with wrapping (texture coordinates repeat).
void sample(const Image& img, double u, double v, double out[3]) {
    // Coordinates a file leaves broken sample the image's corner.
    if (!std::isfinite(u) || !std::isfinite(v)) u = v = 0;
    double x = (u - std::floor(u)) * img.w - 0.5;
    double y = (1 - (v - std::floor(v))) * img.h - 0.5;   // v up, rows top first
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    auto at = [&](int xx, int yy, int c) {
        xx = ((xx % img.w) + img.w) % img.w;
        yy = ((yy % img.h) + img.h) % img.h;
        return img.rgb[(static_cast<size_t>(yy) * img.w + xx) * 3 + c];
    };
    for (int c = 0; c < 3; ++c)
        out[c] = (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
                 (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
}

// Ray o + t d against triangle (a, b, c): t and the barycentric weights of
// b and c, or false. A small tolerance on the edges closes seams between
// neighbouring faces.
bool raytri(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, double* t, double* wb, double* wc) {
    Vec3 e1 = b - a, e2 = c - a;
    Vec3 p = cross(d, e2);
    double det = dot(e1, p);
    if (std::abs(det) < 1e-300) return false;
    double inv = 1 / det;
    Vec3 s = o - a;
    double u = dot(s, p) * inv;
    if (u < -1e-6 || u > 1 + 1e-6) return false;
    Vec3 q = cross(s, e1);
    double v = dot(d, q) * inv;
    if (v < -1e-6 || u + v > 1 + 1e-6) return false;
    *t = dot(e2, q) * inv;
    *wb = u, *wc = v;
    return *t > 0;
}

struct Hit {
    double depth = -1e300;
    int tri = -1;
    double wb = 0, wc = 0;
};

// Texels no face reached take their nearest reached neighbour's colour, so
// interpolated coordinates at a face's edge never fetch a stray colour.
void fillgaps(std::vector<double>& rgb, std::vector<char>& set, int w, int h, bool wrapx, const double fallback[3]) {
    std::deque<int> q;
    for (int i = 0; i < w * h; ++i)
        if (set[i]) q.push_back(i);
    if (q.empty()) {
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = fallback[c];
        return;
    }
    while (!q.empty()) {
        int i = q.front();
        q.pop_front();
        int x = i % w, y = i / w;
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            int nx = x + dx[k], ny = y + dy[k];
            if (wrapx) nx = (nx + w) % w;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            int j = ny * w + nx;
            if (set[j]) continue;
            set[j] = 1;
            for (int c = 0; c < 3; ++c) rgb[j * 3 + c] = rgb[i * 3 + c];
            q.push_back(j);
        }
    }
}

// Rz(xrot) x Ry(-izro) in the renderer's row-vector convention: column j
// of the product is the world direction of frame axis j.
void frameaxes(double xrot, double izro, Vec3 axes[3]) {
    double cz = std::cos(xrot), sz = std::sin(xrot), cy = std::cos(-izro), sy = std::sin(-izro);
    double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[i][j] = 0;
            for (int k = 0; k < 3; ++k) m[i][j] += rz[i][k] * ry[k][j];
        }
    for (int j = 0; j < 3; ++j) axes[j] = {m[0][j], m[1][j], m[2][j]};
}

}  // namespace

BakedMap bakemap(const Mesh& m, const std::vector<std::array<double, 2>>& uv, const Image& img, int maxside) {
    BakedMap b;
    // The surface's mean normal and centre, by area.
    Vec3 nsum{}, csum{};
    double area = 0;
    for (const Tri& t : m.tris) {
        Vec3 n = cross(m.pos[t.b] - m.pos[t.a], m.pos[t.c] - m.pos[t.a]);
        double a = length(n) / 2;
        nsum = nsum + n * 0.5;
        csum = csum + (m.pos[t.a] + m.pos[t.b] + m.pos[t.c]) * (a / 3);
        area += a;
    }
    if (area <= 0) area = 1;
    b.centre = csum * (1 / area);
    double flat = length(nsum) / area;
    double fallback[3] = {0, 0, 0};
    for (size_t i = 0; i < img.rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c) fallback[c] += img.rgb[i + c];
    for (double& f : fallback) f /= std::max<size_t>(1, img.rgb.size() / 3);

    std::vector<double> rgb;
    std::vector<char> set;
    auto colour = [&](const Hit& h, double* out) {
        const Tri& t = m.tris[h.tri];
        double wa = 1 - h.wb - h.wc;
        double u = uv[t.a][0] * wa + uv[t.b][0] * h.wb + uv[t.c][0] * h.wc;
        double v = uv[t.a][1] * wa + uv[t.b][1] * h.wb + uv[t.c][1] * h.wc;
        sample(img, u, v, out);
    };
    int side = pow2near(std::sqrt(static_cast<double>(img.w) * img.h), 16, maxside);

    if (flat > 0.97) {
        // Nearly flat: a planar map seen along the mean normal.
        b.map_type = 1;
        Vec3 n = normalized(nsum);
        double rho = std::sqrt(n.x * n.x + n.y * n.y);
        b.xrot = std::atan2(n.y, n.x);
        b.izro = std::atan2(n.z, rho);
        Vec3 ax[3];
        frameaxes(b.xrot, b.izro, ax);
        b.ey = ax[1], b.ez = ax[2];
        double a0 = 1e300, a1 = -1e300, c0 = 1e300, c1 = -1e300;
        for (const Vec3& p : m.pos) {
            a0 = std::min(a0, dot(p, b.ey)), a1 = std::max(a1, dot(p, b.ey));
            c0 = std::min(c0, dot(p, b.ez)), c1 = std::max(c1, dot(p, b.ez));
        }
        double sx = std::max(a1 - a0, 1e-12), sy = std::max(c1 - c0, 1e-12);
        // A little margin, so the map's edge texels are inside the faces.
        a0 -= sx * 0.002, c0 -= sy * 0.002, sx *= 1.004, sy *= 1.004;
        b.a0 = a0, b.b0 = c0, b.sx = sx, b.sy = sy;
        b.w = sx >= sy ? side : std::max(8, pow2near(side * sx / sy, 8, side));
        b.h = sy >= sx ? side : std::max(8, pow2near(side * sy / sx, 8, side));
        rgb.assign(static_cast<size_t>(b.w) * b.h * 3, 0);
        set.assign(static_cast<size_t>(b.w) * b.h, 0);
        std::vector<Hit> hits(static_cast<size_t>(b.w) * b.h);
        for (size_t ti = 0; ti < m.tris.size(); ++ti) {
            const Tri& t = m.tris[ti];
            Vec3 p[3] = {m.pos[t.a], m.pos[t.b], m.pos[t.c]};
            double s[3], r[3];
            for (int k = 0; k < 3; ++k) s[k] = (dot(p[k], b.ey) - a0) / sx * b.w, r[k] = (dot(p[k], b.ez) - c0) / sy * b.h;
            int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0], s[1], s[2]}))) - 1);
            int x1 = std::min(b.w - 1, static_cast<int>(std::ceil(std::max({s[0], s[1], s[2]}))) + 1);
            int y0 = std::max(0, static_cast<int>(std::floor(std::min({r[0], r[1], r[2]}))) - 1);
            int y1 = std::min(b.h - 1, static_cast<int>(std::ceil(std::max({r[0], r[1], r[2]}))) + 1);
            double ar = (s[1] - s[0]) * (r[2] - r[0]) - (s[2] - s[0]) * (r[1] - r[0]);
            if (std::abs(ar) < 1e-12) continue;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    double px = x + 0.5, py = y + 0.5;
                    double wb = ((px - s[0]) * (r[2] - r[0]) - (s[2] - s[0]) * (py - r[0])) / ar;
                    double wc = ((s[1] - s[0]) * (py - r[0]) - (px - s[0]) * (r[1] - r[0])) / ar;
                    if (wb < -1e-6 || wc < -1e-6 || wb + wc > 1 + 1e-6) continue;
                    Vec3 q = p[0] * (1 - wb - wc) + p[1] * wb + p[2] * wc;
                    double depth = dot(q, n);
                    Hit& h = hits[static_cast<size_t>(y) * b.w + x];
                    if (depth > h.depth) h = {depth, static_cast<int>(ti), wb, wc};
                }
        }
        for (size_t i = 0; i < hits.size(); ++i)
            if (hits[i].tri >= 0) colour(hits[i], &rgb[i * 3]), set[i] = 1;
        fillgaps(rgb, set, b.w, b.h, false, fallback);
    } else {
        // A body: a spherical map around the surface's centre. Each texel
        // takes the outermost face along its ray, the one eyes outside see.
        b.map_type = 2;
        b.h = std::max(16, std::min(side, maxside / 2));
        b.w = 2 * b.h;
        rgb.assign(static_cast<size_t>(b.w) * b.h * 3, 0);
        set.assign(static_cast<size_t>(b.w) * b.h, 0);
        std::vector<Hit> hits(static_cast<size_t>(b.w) * b.h);
        const Vec3 c = b.centre;
        auto angles = [&](Vec3 p, double* lam, double* phi) {
            Vec3 d = p - c;
            double rho = std::sqrt(d.x * d.x + d.y * d.y);
            *lam = std::atan2(d.y, d.x);
            if (*lam < 0) *lam += 2 * M_PI;
            *phi = std::atan2(d.z, rho) + M_PI / 2;
        };
        for (size_t ti = 0; ti < m.tris.size(); ++ti) {
            const Tri& t = m.tris[ti];
            Vec3 p[3] = {m.pos[t.a], m.pos[t.b], m.pos[t.c]};
            // Angular bounds from points around the edges and inside.
            std::vector<double> lams, phis;
            for (int k = 0; k < 3; ++k)
                for (int s = 0; s < 4; ++s) {
                    double f = s / 4.0;
                    Vec3 q = p[k] * (1 - f) + p[(k + 1) % 3] * f;
                    double l, ph;
                    angles(q, &l, &ph);
                    lams.push_back(l), phis.push_back(ph);
                }
            double l0 = *std::min_element(lams.begin(), lams.end()), l1 = *std::max_element(lams.begin(), lams.end());
            if (l1 - l0 > M_PI) {
                for (double& l : lams)
                    if (l < M_PI) l += 2 * M_PI;
                l0 = *std::min_element(lams.begin(), lams.end()), l1 = *std::max_element(lams.begin(), lams.end());
            }
            double f0 = *std::min_element(phis.begin(), phis.end()), f1 = *std::max_element(phis.begin(), phis.end());
            double tt, wb, wc;
            bool up = raytri(c, {0, 0, 1}, p[0], p[1], p[2], &tt, &wb, &wc);
            bool down = raytri(c, {0, 0, -1}, p[0], p[1], p[2], &tt, &wb, &wc);
            if (up || down || l1 - l0 > M_PI) l0 = 0, l1 = 2 * M_PI;
            if (up) f1 = M_PI;
            if (down) f0 = 0;
            int x0 = static_cast<int>(std::floor(l0 / (2 * M_PI) * b.w)) - 1;
            int x1 = static_cast<int>(std::ceil(l1 / (2 * M_PI) * b.w)) + 1;
            if (x1 - x0 >= b.w) x0 = 0, x1 = b.w - 1;
            int y0 = std::max(0, static_cast<int>(std::floor(f0 / M_PI * b.h)) - 1);
            int y1 = std::min(b.h - 1, static_cast<int>(std::ceil(f1 / M_PI * b.h)) + 1);
            for (int y = y0; y <= y1; ++y) {
                double phi = (y + 0.5) / b.h * M_PI;
                for (int xx = x0; xx <= x1; ++xx) {
                    int x = ((xx % b.w) + b.w) % b.w;
                    double lam = (x + 0.5) / b.w * 2 * M_PI;
                    Vec3 d{std::sin(phi) * std::cos(lam), std::sin(phi) * std::sin(lam), -std::cos(phi)};
                    if (!raytri(c, d, p[0], p[1], p[2], &tt, &wb, &wc)) continue;
                    Hit& h = hits[static_cast<size_t>(y) * b.w + x];
                    if (tt > h.depth) h = {tt, static_cast<int>(ti), wb, wc};
                }
            }
        }
        for (size_t i = 0; i < hits.size(); ++i)
            if (hits[i].tri >= 0) colour(hits[i], &rgb[i * 3]), set[i] = 1;
        fillgaps(rgb, set, b.w, b.h, true, fallback);
    }
    // Rows were laid out bottom first, as the map is stored.
    std::vector<uint8_t> px(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) px[i] = static_cast<uint8_t>(std::clamp(std::lround(rgb[i]), 0l, 255l));
    b.bmp = bmpfile(b.w, b.h, px);
    return b;
}

void placemap(const BakedMap& b, Vec3 lo, Vec3 hi, TextureRecord* r) {
    Vec3 box = (lo + hi) * 0.5;
    r->map_type = b.map_type;
    r->x_freq = r->y_freq = 1;
    r->zrot = 0;
    if (b.map_type == 1) {
        // Frame y = (p - box) . ey, shifted by x and measured in xscale:
        // the map's left edge at a0 and its width sx, likewise up ez.
        r->xrot = static_cast<float>(b.xrot);
        r->izro = static_cast<float>(b.izro);
        r->x = static_cast<float>(b.a0 - dot(box, b.ey));
        r->y = static_cast<float>(b.b0 - dot(box, b.ez));
        r->z = 0;
        r->xscale = static_cast<float>(b.sx);
        r->yscale = static_cast<float>(b.sy);
        r->zscale = 1;
    } else {
        // The projection turns about the box's centre plus the offset.
        r->xrot = r->izro = 0;
        Vec3 off = b.centre - box;
        r->x = static_cast<float>(off.x), r->y = static_cast<float>(off.y), r->z = static_cast<float>(off.z);
        r->xscale = r->yscale = r->zscale = 1;
    }
}

}  // namespace kmx::build
