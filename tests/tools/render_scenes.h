// render_scenes.h -- small scenes built with the scene writer for the
// reference frames of kmx render and for the frame benchmark.
#pragma once
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <algorithm>
#include <numeric>

#include "render/math/math.h"
#include "scene/writer.h"

namespace kmx::test {

// The 32 view orders of a convex geometry: for each direction (from the
// target towards the eye) the triangles far to near by their centroids, as
// a scene compiler would store them. Group merging relies on each entry's
// own sequence running back to front.
inline void sortorders(GeometryRecord& g) {
    std::vector<float> cx, cy, cz;
    for (const SceneTriangle& t : g.triangles) {
        const ScenePoint &a = g.points[size_t(t.pt1)], &b = g.points[size_t(t.pt2)],
                         &c = g.points[size_t(t.pt3)];
        cx.push_back((a.x + b.x + c.x) / 3), cy.push_back((a.y + b.y + c.y) / 3);
        cz.push_back((a.z + b.z + c.z) / 3);
    }
    for (int k = 0; k < 32; k++) {
        std::vector<int>& o = g.ddh[size_t(k)];
        o.resize(g.triangles.size());
        std::iota(o.begin(), o.end(), 0);
        const float* d = ddhdir[k];
        auto depth = [&](int i) { return cx[size_t(i)] * d[0] + cy[size_t(i)] * d[1] + cz[size_t(i)] * d[2]; };
        std::stable_sort(o.begin(), o.end(), [&](int a, int b) { return depth(a) < depth(b); });
    }
}

// A UV sphere, triangles counter-clockwise seen from outside. Tag 0 gives
// vertex normals (smooth), tag 1 face normals. Rows at the poles collapse,
// so their triangles are degenerate and skipped by the renderer.
inline GeometryRecord sphere(int geom_no, int texture, int tag, float cx, float cy, float cz,
                             float r, int nlat, int nlon) {
    GeometryRecord g;
    g.tag = tag;
    g.name = "sphere";
    g.geom_no = geom_no;
    g.texture = texture;
    const float pi = 3.14159265f;
    for (int i = 0; i <= nlat; i++) {
        float th = -pi / 2 + pi * float(i) / float(nlat);
        for (int j = 0; j <= nlon; j++) {
            float ph = 2 * pi * float(j) / float(nlon);
            float nx = std::cos(th) * std::cos(ph), ny = std::cos(th) * std::sin(ph),
                  nz = std::sin(th);
            g.points.push_back({cx + r * nx, cy + r * ny, cz + r * nz, nx, ny, nz});
        }
    }
    auto at = [&](int i, int j) { return i * (nlon + 1) + j; };
    auto face = [&](int a, int b, int c) {
        SceneTriangle t{a, b, c, 0, 0, 0};
        const ScenePoint &p = g.points[size_t(a)], &q = g.points[size_t(b)], &s = g.points[size_t(c)];
        float ex = q.x - p.x, ey = q.y - p.y, ez = q.z - p.z;
        float fx = s.x - p.x, fy = s.y - p.y, fz = s.z - p.z;
        float nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
        float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0) t.nx = nx / len, t.ny = ny / len, t.nz = nz / len;
        g.triangles.push_back(t);
    };
    for (int i = 0; i < nlat; i++)
        for (int j = 0; j < nlon; j++) {
            face(at(i, j), at(i, j + 1), at(i + 1, j));
            face(at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
        }
    g.computebounds();
    sortorders(g);
    return g;
}

// An axis-aligned box with face normals, counter-clockwise from outside.
inline GeometryRecord box(int geom_no, int texture, float x0, float y0, float z0, float x1,
                          float y1, float z1) {
    GeometryRecord g;
    g.tag = 1;
    g.name = "box";
    g.geom_no = geom_no;
    g.texture = texture;
    for (int i = 0; i < 8; i++)
        g.points.push_back({i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0, 0, 0, 0});
    // Each face as a quad a, b, c, d counter-clockwise seen from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; f++) {
        const int* q = quads[f];
        const float* n = normals[f];
        g.triangles.push_back({q[0], q[1], q[2], n[0], n[1], n[2]});
        g.triangles.push_back({q[0], q[2], q[3], n[0], n[1], n[2]});
    }
    g.computebounds();
    sortorders(g);
    return g;
}

// The same box with every face cut into a grid (n cuts along each axis),
// so that the merge can interleave it with an object it passes through.
inline GeometryRecord gridbox(int geom_no, int texture, float x0, float y0, float z0, float x1,
                              float y1, float z1, int nx, int ny, int nz) {
    GeometryRecord g;
    g.tag = 1;
    g.name = "gridbox";
    g.geom_no = geom_no;
    g.texture = texture;
    const float X = x1 - x0, Y = y1 - y0, Z = z1 - z0;
    // origin, u and v with u x v outward, cuts along u and v, normal
    auto face = [&](float ox, float oy, float oz, const float u[3], int nu, const float v[3], int nv,
                    float fx, float fy, float fz) {
        int base = int(g.points.size());
        for (int j = 0; j <= nv; j++)
            for (int i = 0; i <= nu; i++) {
                float a = float(i) / float(nu), b = float(j) / float(nv);
                g.points.push_back({ox + a * u[0] + b * v[0], oy + a * u[1] + b * v[1],
                                    oz + a * u[2] + b * v[2], 0, 0, 0});
            }
        auto at = [&](int i, int j) { return base + j * (nu + 1) + i; };
        for (int j = 0; j < nv; j++)
            for (int i = 0; i < nu; i++) {
                g.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), fx, fy, fz});
                g.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), fx, fy, fz});
            }
    };
    const float ux[3] = {X, 0, 0}, uy[3] = {0, Y, 0}, uz[3] = {0, 0, Z};
    face(x0, y0, z0, uy, ny, ux, nx, 0, 0, -1);
    face(x0, y0, z1, ux, nx, uy, ny, 0, 0, 1);
    face(x0, y0, z0, ux, nx, uz, nz, 0, -1, 0);
    face(x0, y1, z0, uz, nz, ux, nx, 0, 1, 0);
    face(x0, y0, z0, uz, nz, uy, ny, -1, 0, 0);
    face(x1, y0, z0, uy, ny, uz, nz, 1, 0, 0);
    g.computebounds();
    sortorders(g);
    return g;
}

// A square in the plane x = x0, facing +x, from (y0, z0) to (y1, z1).
inline GeometryRecord quadx(int geom_no, int texture, float x0, float y0, float z0, float y1,
                            float z1) {
    GeometryRecord g;
    g.tag = 1;
    g.name = "quad";
    g.geom_no = geom_no;
    g.texture = texture;
    g.points = {{x0, y0, z0, 0, 0, 0}, {x0, y1, z0, 0, 0, 0}, {x0, y1, z1, 0, 0, 0},
                {x0, y0, z1, 0, 0, 0}};
    g.triangles = {{0, 1, 2, 1, 0, 0}, {0, 2, 3, 1, 0, 0}};
    g.computebounds();
    sortorders(g);
    return g;
}

inline TextureRecord material(int no, int r, int g, int b) {
    TextureRecord t;
    t.name = "mat" + std::to_string(no);
    t.texture_no = no;
    t.red = r, t.green = g, t.blue = b;
    t.ambient = 2;
    t.diffuse = 0;
    t.highlight = 1.0f;                 // threshold 1: no highlight
    t.highlights = 0.5f;
    return t;
}

// Map record no, naming the bitmap file.
inline MapRecord maprecord(int no, const std::string& file) {
    MapRecord m;
    m.ext_name = file;
    m.map_no = no;
    return m;
}

// A material sampling map map_no with the given map type.
inline TextureRecord mapped(TextureRecord t, int map_type, int map_no) {
    t.map_type = map_type;
    t.map_no = map_no;
    return t;
}

inline InstanceRecord instance(int no, std::vector<int> geoms) {
    InstanceRecord i;
    i.name = "inst" + std::to_string(no);
    i.inst_no = no;
    i.geoms = std::move(geoms);
    return i;
}

inline CameraRecord camera(float x, float y, float z, float tx = 0, float ty = 0, float tz = 0) {
    CameraRecord c;
    c.x = x, c.y = y, c.z = z;
    c.targx = tx, c.targy = ty, c.targz = tz;
    c.foc_len = 1.93f;
    return c;
}

inline LightRecord light(float alt, float az) {
    LightRecord l;
    l.ltal = alt;
    l.ltaz = az;
    return l;
}

inline SceneSettingsRecord settings(int bgtype, int r, int g, int b) {
    SceneSettingsRecord s;
    s.title = "reference";
    s.background_type = bgtype;
    s.red = r, s.green = g, s.blue = b;
    return s;
}

// A 24-bit bottom-up BMP file; pixel(x, y) gives blue, green, red for row y
// counted from the bottom.
template <class F>
inline std::vector<uint8_t> bmp24(int w, int h, F pixel) {
    const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u, size = 54 + row * uint32_t(h);
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    b.push_back('B'), b.push_back('M');
    put(size, 4), put(0, 4), put(54, 4);
    put(40, 4), put(uint32_t(w), 4), put(uint32_t(h), 4), put(1, 2), put(24, 2);
    put(0, 4), put(row * uint32_t(h), 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    for (int y = 0; y < h; y++) {
        size_t start = b.size();
        for (int x = 0; x < w; x++) {
            uint8_t bgr[3];
            pixel(x, y, bgr);
            b.insert(b.end(), bgr, bgr + 3);
        }
        b.resize(start + row, 0);
    }
    return b;
}

inline bool writebytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// A checkerboard texture, 64 x 64, eight squares across, with a red corner
// square (bottom left) so the orientation shows.
inline std::vector<uint8_t> checkerbmp() {
    return bmp24(64, 64, [](int x, int y, uint8_t* bgr) {
        bool dark = ((x / 8) + (y / 8)) % 2;
        uint8_t v = dark ? 40 : 230;
        bgr[0] = v, bgr[1] = v, bgr[2] = v;
        if (x < 8 && y < 8) bgr[0] = 30, bgr[1] = 30, bgr[2] = 220;
    });
}

// A panorama: sky gradient above the horizon, green ground below, and dark
// posts every 32 columns so the heading shows.
inline std::vector<uint8_t> panoramabmp() {
    return bmp24(256, 128, [](int x, int y, uint8_t* bgr) {
        if (y >= 64) {
            int t = (y - 64) * 3;
            bgr[0] = uint8_t(255 - t / 3), bgr[1] = uint8_t(200 - t / 2), bgr[2] = uint8_t(120 - t / 2);
        } else {
            bgr[0] = 40, bgr[1] = uint8_t(90 + y), bgr[2] = 50;
        }
        if (x % 32 < 3 && y > 48 && y < 80) bgr[0] = 30, bgr[1] = 30, bgr[2] = 60;
    });
}

// The reference scenes. Each writes NAME.kmx (and its bitmaps) into dir.
struct ReferenceScene {
    const char* name;
    const char* args;                   // extra kmx render options ("" for none)
};

inline const std::vector<ReferenceScene>& referencescenes() {
    static const std::vector<ReferenceScene> v = {
        {"cube", ""},
        {"sphere", ""},
        {"quad", ""},
        {"glass", "--background panorama.bmp"},
        {"crossing", ""},
    };
    return v;
}

inline bool writereferencescene(const std::string& dir, const std::string& name) {
    SceneWriter w;
    if (name == "cube") {
        TextureRecord m = material(1, 220, 120, 40);
        w.add(m);
        w.add(box(1, 1, -1, -1, -1, 1, 1, 1));
        w.add(instance(1, {1}));
        w.add(camera(4.0f, -5.5f, 3.5f));
        w.add(light(0.9f, -1.1f));
        w.add(settings(0, 30, 40, 70));
    } else if (name == "sphere") {
        TextureRecord m = material(1, 60, 110, 230);
        m.highlight = 0.9f;             // threshold: a small bright spot
        m.highlights = 0.6f;
        w.add(m);
        w.add(sphere(1, 1, 0, 0, 0, 0, 1.0f, 24, 48));
        w.add(instance(1, {1}));
        w.add(camera(0.5f, -4.5f, 1.5f));
        w.add(light(0.6f, -1.2f));
        w.add(settings(0, 20, 20, 20));
    } else if (name == "quad") {
        if (!writebytes(dir + "/checker.bmp", checkerbmp())) return false;
        w.add(maprecord(1, "checker.bmp"));
        TextureRecord m = mapped(material(1, 200, 200, 200), 1, 1);
        m.x = -1, m.y = -1, m.xscale = 2, m.yscale = 2;
        w.add(m);
        w.add(quadx(1, 1, 0, -1, -1, 1, 1));
        w.add(instance(1, {1}));
        w.add(camera(3.5f, -1.5f, 1.0f));
        w.add(light(0.3f, 0.2f));
        w.add(settings(0, 40, 40, 40));
    } else if (name == "glass") {
        if (!writebytes(dir + "/panorama.bmp", panoramabmp())) return false;
        TextureRecord m = material(1, 180, 230, 255);
        m.trans = 0.8f;
        m.trans_th = 0.7f;
        m.opacity = 0.2f;
        m.highlight = 0.92f;
        m.highlights = 0.5f;
        w.add(m);
        w.add(sphere(1, 1, 0, 0, 0, 0, 1.0f, 20, 40));
        w.add(instance(1, {1}));
        w.add(camera(0.3f, -4.0f, 0.8f));
        w.add(light(0.7f, -1.4f));
        w.add(settings(2, 0, 0, 0));
    } else if (name == "crossing") {
        // A box pushed through a sphere: their triangles interleave.
        w.add(material(1, 230, 200, 60));
        w.add(material(2, 60, 200, 120));
        w.add(sphere(1, 1, 0, 0, 0, 0, 1.0f, 24, 48));
        w.add(gridbox(2, 2, -1.8f, -0.35f, -0.35f, 1.8f, 0.35f, 0.35f, 36, 4, 4));
        w.add(instance(1, {1, 2}));
        w.add(camera(2.5f, -4.0f, 2.0f));
        w.add(light(0.8f, -0.6f));
        w.add(settings(0, 25, 25, 45));
    } else {
        return false;
    }
    return w.save(dir + "/" + name + ".kmx");
}

}  // namespace kmx::test
