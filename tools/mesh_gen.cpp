// mesh_gen.cpp -- the mesh helpers and the generators of the scene source.
#include <algorithm>
#include <cmath>
#include <vector>

#include "io/read.h"
#include "tools/build_mesh.h"

namespace kmx::build {

void fail(const std::string& file, int line, const std::string& reason) {
    if (line > 0) throw BuildError(file + ":" + std::to_string(line) + ": " + reason);
    throw BuildError(file + ": " + reason);
}

std::string readtextfile(const std::string& path) {
    std::string text;
    io::ReadError err;
    if (io::read_file(path, &text, &err)) return text;
    // The cases have no break and nothing is returned after the switch, because each call to fail
    // throws. If fail could return, control would fall into the next case and run off the end of
    // the function.
    switch (err.fault) {
    case io::ReadFault::folder: fail(path, 0, "is a folder, not a file");
    case io::ReadFault::not_regular: fail(path, 0, "is not a regular file");
    case io::ReadFault::too_large: fail(path, 0, err.reason);
    case io::ReadFault::read: fail(path, 0, "cannot read");
    default: fail(path, 0, "cannot read: " + err.reason);
    }
}

// Joins o to this mesh without merging equal points. o must be a different mesh, since a vector
// cannot take a range of its own elements in insert.
void Mesh::append(const Mesh& o) {
    // Taken before the points are added, as the offset for o's indices: with 8 points present, o's
    // triangle (0, 1, 2) becomes (8, 9, 10).
    int base = static_cast<int>(pos.size());
    // Normals must match the points one for one, so they survive only if both sides have them. An
    // empty mesh has nothing to lose and takes over whatever o has. This too must be decided
    // before pos grows.
    bool keepnormals = (pos.empty() && tris.empty()) ? o.smooth() : (smooth() && o.smooth());
    if (!keepnormals) normals.clear();
    pos.insert(pos.end(), o.pos.begin(), o.pos.end());
    if (keepnormals) normals.insert(normals.end(), o.normals.begin(), o.normals.end());
    for (const Tri& t : o.tris) tris.push_back({t.a + base, t.b + base, t.c + base});
}

// The front is the side from which a, b, c run counter-clockwise: (0,0,0), (1,0,0), (0,1,0) gives
// (0,0,1).
Vec3 facenormal(const Mesh& m, const Tri& t) {
    return normalized(cross(m.pos[t.b] - m.pos[t.a], m.pos[t.c] - m.pos[t.a]));
}

// Replaces the normals with one per point, averaged over the triangles that use its index. Points
// at the same place but with different indices are not averaged together, so an edge between them
// stays sharp.
void Mesh::computenormals() {
    normals.assign(pos.size(), Vec3{});
    for (const Tri& t : tris) {
        // The cross product's length is twice the area: larger faces weigh more.
        Vec3 n = cross(pos[t.b] - pos[t.a], pos[t.c] - pos[t.a]);
        // The sums stay unnormalised until the last loop; normalising here would lose the
        // weighting by area.
        for (int v : {t.a, t.b, t.c}) normals[v] = normals[v] + n;
    }
    for (Vec3& n : normals) n = normalized(n);
}

// Removes triangles only. The points stay, even those no longer used, so the remaining indices and
// the normals still fit.
void Mesh::dropdegenerate() {
    std::erase_if(tris, [&](const Tri& t) {
        // Repeated indices are caught first; the length test then catches distinct points that
        // coincide or lie on a line. It compares twice the area: a right angle with sides of 1e-8
        // gives 1e-16 and goes, one with sides of 1e-6 gives 1e-12 and stays.
        return t.a == t.b || t.b == t.c || t.a == t.c ||
               length(cross(pos[t.b] - pos[t.a], pos[t.c] - pos[t.a])) <= 1e-14;
    });
}

// Covers every point in pos, whether or not a triangle uses it.
void Mesh::boundingbox(Vec3* lo, Vec3* hi) const {
    *lo = {1e300, 1e300, 1e300};
    *hi = {-1e300, -1e300, -1e300};
    for (const Vec3& p : pos) {
        lo->x = std::min(lo->x, p.x), lo->y = std::min(lo->y, p.y), lo->z = std::min(lo->z, p.z);
        hi->x = std::max(hi->x, p.x), hi->y = std::max(hi->y, p.y), hi->z = std::max(hi->z, p.z);
    }
    // Without points the inverted start values would remain, so an empty mesh gets a box of zero
    // size at the origin.
    if (pos.empty()) *lo = *hi = Vec3{};
}

// The three helpers take the cosine and sine ready-made, so place works them out once for the
// whole mesh. A positive quarter turn takes y to z here, z to x in roty and x to y in rotz.
static Vec3 rotx(Vec3 p, double c, double s) { return {p.x, p.y * c - p.z * s, p.y * s + p.z * c}; }
static Vec3 roty(Vec3 p, double c, double s) { return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c}; }
static Vec3 rotz(Vec3 p, double c, double s) { return {p.x * c - p.y * s, p.x * s + p.y * c, p.z}; }

// Scales, then turns about x, y and z in that order, then moves; angles are in degrees. With scale
// 2, a z rotation of 90 and at (5,0,0), the point (1,0,0) goes to (2,0,0), (0,2,0) and (5,2,0).
// The scale factors must not be zero when the mesh has normals, which are divided by them.
void place(Mesh& m, const Placement& p) {
    const double d = M_PI / 180.0;
    double cx = std::cos(p.rotate.x * d), sx = std::sin(p.rotate.x * d);
    double cy = std::cos(p.rotate.y * d), sy = std::sin(p.rotate.y * d);
    double cz = std::cos(p.rotate.z * d), sz = std::sin(p.rotate.z * d);
    auto rot = [&](Vec3 v) { return rotz(roty(rotx(v, cx, sx), cy, sy), cz, sz); };
    for (Vec3& v : m.pos)
        v = rot({v.x * p.scale.x, v.y * p.scale.y, v.z * p.scale.z}) + p.at;
    // Dividing by the scale keeps a normal at right angles to its surface. Stretching x by 2 turns
    // the tangent (1,-1,0) into (2,-1,0) and the normal (1,1,0) into (0.5,1,0), whose dot product
    // is still 0; multiplying would give 3. The move does not apply to directions.
    for (Vec3& n : m.normals)
        n = normalized(rot({n.x / p.scale.x, n.y / p.scale.y, n.z / p.scale.z}));
    // An odd number of negative factors mirrors the mesh and turns its triangles inside out;
    // swapping two corners restores the fronts. Two negative factors make a half turn, and the
    // winding is already right.
    if (p.scale.x * p.scale.y * p.scale.z < 0)
        for (Tri& t : m.tris) std::swap(t.b, t.c);
}

// A grid of (slices) x (rows) vertices wrapped in u, with a pole vertex
// below the first row and above the last: the topology of the sphere and the
// heart. Vertex (i, j) is i + j * slices; the poles follow the grid.
static void sphericaltopology(Mesh& m, int slices, int rows) {
    // With 4 slices and 3 rows the grid takes indices 0 to 11, south is 12 and north 13. The
    // caller's points must be stored in that order.
    int south = slices * rows, north = south + 1;
    // The modulo joins the last column to the first, so the seam has no doubled points and normals
    // are smooth across it.
    auto v = [&](int i, int j) { return (i % slices) + j * slices; };
    for (int i = 0; i < slices; ++i) {
        // The south fan runs against the direction of i and the north fan with it, so that both
        // face outwards.
        m.tris.push_back({south, v(i + 1, 0), v(i, 0)});
        for (int j = 0; j + 1 < rows; ++j) {
            m.tris.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
            m.tris.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
        }
        m.tris.push_back({v(i, rows - 1), v(i + 1, rows - 1), north});
    }
}

// The unit directions of that grid from the centre, in vertex order, for
// (stacks) bands of latitude: the rows between the poles, then the poles.
static std::vector<Vec3> sphericaldirections(int slices, int stacks) {
    std::vector<Vec3> d;
    // Starts at 1 and stops before stacks because the poles are added once at the end: 4 stacks
    // give rows at -45, 0 and 45 degrees.
    for (int j = 1; j < stacks; ++j) {
        double phi = -M_PI / 2 + M_PI * j / stacks;
        for (int i = 0; i < slices; ++i) {
            double th = 2 * M_PI * i / slices;
            d.push_back({std::cos(phi) * std::cos(th), std::cos(phi) * std::sin(th), std::sin(phi)});
        }
    }
    // South before north, as sphericaltopology numbers them.
    d.push_back({0, 0, -1});
    d.push_back({0, 0, 1});
    return d;
}

Mesh gensphere(double r, int slices, int stacks) {
    // Fewer than 3 slices enclose no volume, and fewer than 2 stacks leave no row between the
    // poles. The smallest sphere has 5 points and 6 triangles.
    slices = std::max(slices, 3), stacks = std::max(stacks, 2);
    Mesh m;
    for (Vec3 n : sphericaldirections(slices, stacks)) {
        m.pos.push_back(n * r);
        // On a sphere about the origin the unit direction is itself the normal, so computenormals
        // is not needed.
        m.normals.push_back(n);
    }
    // One row fewer than stacks, matching the rows sphericaldirections produced.
    sphericaltopology(m, slices, stacks - 1);
    return m;
}

// The ring lies in the xy plane around the z axis: i runs around the ring, j around the tube.
Mesh gentorus(double major, double minor, int segments, int sides) {
    segments = std::max(segments, 3), sides = std::max(sides, 3);
    Mesh m;
    for (int j = 0; j < sides; ++j) {
        double v = 2 * M_PI * j / sides;
        for (int i = 0; i < segments; ++i) {
            double u = 2 * M_PI * i / segments;
            Vec3 n{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
            // Distance from the z axis: with major 3 and minor 1 it is 4 on the outer side of the
            // tube and 2 on the inner.
            double rr = major + minor * std::cos(v);
            m.pos.push_back({rr * std::cos(u), rr * std::sin(u), minor * std::sin(v)});
            m.normals.push_back(n);
        }
    }
    // Both directions wrap, so the surface closes on itself without doubled points.
    auto at = [&](int i, int j) { return (i % segments) + (j % sides) * segments; };
    for (int j = 0; j < sides; ++j)
        for (int i = 0; i < segments; ++i) {
            m.tris.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            m.tris.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return m;
}

// Appends a planar quad p0..p3 as two triangles whose fronts face `out`.
static void addquad(Mesh& m, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, Vec3 out) {
    // The corners must go round the quad, in either direction. If they run clockwise seen from
    // `out`, exchanging p1 and p3 reverses the round while p0 and p2 stay opposite each other.
    if (dot(cross(p1 - p0, p2 - p0), out) < 0) std::swap(p1, p3);
    // Each quad gets four points of its own, so normals computed later stay flat across it and do
    // not blend over its edges.
    int b = static_cast<int>(m.pos.size());
    m.pos.insert(m.pos.end(), {p0, p1, p2, p3});
    m.tris.push_back({b, b + 1, b + 2});
    m.tris.push_back({b, b + 2, b + 3});
}

// The arguments are full edge lengths and the box is centred on the origin. It has 24 points and
// 12 triangles, and no normals are set. The corners need no care for winding, since addquad turns
// each face towards the direction given last.
Mesh genbox(double sx, double sy, double sz) {
    Mesh m;
    double x = sx / 2, y = sy / 2, z = sz / 2;
    addquad(m, {x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}, {1, 0, 0});
    addquad(m, {-x, -y, -z}, {-x, y, -z}, {-x, y, z}, {-x, -y, z}, {-1, 0, 0});
    addquad(m, {-x, y, -z}, {x, y, -z}, {x, y, z}, {-x, y, z}, {0, 1, 0});
    addquad(m, {-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}, {0, -1, 0});
    addquad(m, {-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}, {0, 0, 1});
    addquad(m, {-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z}, {0, 0, -1});
    return m;
}

// The classic implicit heart: negative inside, the cleft at (0, 0, 1) and
// the point at (0, 0, -1).
static double heartf(Vec3 p) {
    // The weight of 2.25 on y squared makes the heart thinner from front to back than it is wide.
    double a = p.x * p.x + 2.25 * p.y * p.y + p.z * p.z - 1;
    double z3 = p.z * p.z * p.z;
    // The terms with z cubed change sign with z, which widens the top and narrows the bottom: at x
    // = 1, y = 0 the result is about -0.11 for z = 0.5, inside, and about 0.14 for z = -0.5,
    // outside.
    return a * a * a - p.x * p.x * z3 - 0.1125 * p.y * p.y * z3;
}

// Distance from the origin to the outermost crossing of the heart's surface
// along the unit direction d: scanned outward, then bisected.
static double heartradius(Vec3 d) {
    const int steps = 400;
    const double rmax = 1.6;
    double last = 0;
    for (int k = 1; k <= steps; ++k) {
        double r = rmax * k / steps;
        // The scan goes on after the first exit, because a ray can leave the heart and enter it
        // again; the last sample inside counts.
        if (heartf(d * r) < 0) last = r;
    }
    // The crossing lies within one step of 0.004 beyond the last inside sample. Forty halvings
    // shrink that to about 4e-15, and lo stays on the inner side.
    double lo = last, hi = last + rmax / steps;
    for (int it = 0; it < 40; ++it) {
        double mid = (lo + hi) / 2;
        (heartf(d * mid) < 0 ? lo : hi) = mid;
    }
    return lo;
}

// size is the finished height along z; width and thickness follow in proportion. The shape is
// centred by its bounding box.
Mesh genheart(double size, int slices, int stacks) {
    slices = std::max(slices, 3), stacks = std::max(stacks, 2);
    Mesh m;
    for (Vec3 d : sphericaldirections(slices, stacks)) m.pos.push_back(d * heartradius(d));
    sphericaltopology(m, slices, stacks - 1);
    Vec3 lo, hi;
    m.boundingbox(&lo, &hi);
    // The pole directions meet the surface at a radius of 1, so the height divided by is about 2
    // and not zero.
    double s = size / (hi.z - lo.z);
    Vec3 c = (lo + hi) * 0.5;
    for (Vec3& p : m.pos) p = (p - c) * s;
    // Runs after scaling, so its area limit applies to the final size, and before the normals, so
    // that slivers add nothing to them.
    m.dropdegenerate();
    m.computenormals();
    return m;
}

// 5x7 pixel font: seven rows of five columns, top row first.
struct Glyph {
    char c;
    const char* rows[7];
};
// Holds capitals only; findglyph maps small letters to them. It hands out pointers into this
// table, which stay valid for the whole run.
static const Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
};

static const Glyph* findglyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

// Lets a caller test a character beforehand; gentext throws on one without a glyph.
bool fonthas(char c) { return findglyph(c) != nullptr; }

// Builds upright letters: x runs along the text, z is up, the front faces -y and the body extends
// by depth towards +y. depth must be above 0 for the faces to point outwards. size is the height
// of all seven rows, so 7 makes cells of 1.
Mesh gentext(const std::string& text, double size, double depth) {
    Mesh m;
    const double s = size / 7.0;
    // Cells outside the glyph count as empty, so strokes on its border get their side walls.
    auto lit = [&](const Glyph* g, int col, int row) {
        return g && col >= 0 && col < 5 && row >= 0 && row < 7 && g->rows[row][col] == '#';
    };
    for (size_t k = 0; k < text.size(); ++k) {
        const Glyph* g = findglyph(text[k]);
        if (!g) throw BuildError(std::string("no glyph for character '") + text[k] + "'");
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!lit(g, col, row)) continue;
                // Each character advances by 6 cells, five columns and a gap of one. With cells of
                // 1, column 2 of the second character spans x from 8 to 9.
                double x0 = (static_cast<double>(k) * 6 + col) * s, x1 = x0 + s;
                // Row 0 is the top one, so the row is flipped: it spans z from 6 to 7, row 6 from
                // 0 to 1.
                double z0 = (6 - row) * s, z1 = z0 + s;
                addquad(m, {x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, {0, -1, 0});
                addquad(m, {x0, depth, z0}, {x1, depth, z0}, {x1, depth, z1}, {x0, depth, z1}, {0, 1, 0});
                // Sides only where the neighbouring cell is empty, so the
                // letter is one closed surface without inner walls.
                if (!lit(g, col - 1, row))
                    addquad(m, {x0, 0, z0}, {x0, depth, z0}, {x0, depth, z1}, {x0, 0, z1}, {-1, 0, 0});
                if (!lit(g, col + 1, row))
                    addquad(m, {x1, 0, z0}, {x1, depth, z0}, {x1, depth, z1}, {x1, 0, z1}, {1, 0, 0});
                // The row before is the cell above, hence the upward wall at z1; the row after
                // gives the downward wall at z0.
                if (!lit(g, col, row - 1))
                    addquad(m, {x0, 0, z1}, {x1, 0, z1}, {x1, depth, z1}, {x0, depth, z1}, {0, 0, 1});
                if (!lit(g, col, row + 1))
                    addquad(m, {x0, 0, z0}, {x1, 0, z0}, {x1, depth, z0}, {x0, depth, z0}, {0, 0, -1});
            }
    }
    // Centres on the lit cells, not on the character grid: outer spaces do not shift the text, and
    // a lone full stop is centred on itself. Text of spaces alone has no points and returns an
    // empty mesh.
    Vec3 lo, hi;
    m.boundingbox(&lo, &hi);
    Vec3 c = (lo + hi) * 0.5;
    for (Vec3& p : m.pos) p = p - c;
    return m;
}

}  // namespace kmx::build
