// obj_read.cpp -- Wavefront OBJ and MTL for meshes made by other tools.
//
// Only what a mesh needs is read: positions, normals, faces, material
// names and diffuse colours and maps. Texture coordinates are accepted and
// ignored (the renderer maps by projection, not by stored coordinates).
// Anything malformed stops the build with file:line: reason.
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

#include "tools/build_mesh.h"

namespace kmx::build {

namespace {

// Splits a line into blank-separated words, dropping a trailing comment.
std::vector<std::string> words(const std::string& line) {
    // A carriage return counts as a blank, so CRLF files give the same words. A '#' opens a
    // comment only at the start of a word: "a#b" stays one word. Blank and comment-only lines
    // return an empty list, which callers skip.
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= n || line[i] == '#') break;
        size_t j = i;
        while (j < n && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole word must be a number: "1.5x" stops from_chars before the end, and an empty word or an
// overflow such as "1e999" sets its error code. from_chars does accept "inf" and "nan", hence the
// isfinite test.
bool parsedouble(const std::string& s, double* v) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, *v);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(*v);
}

bool parseint(const std::string& s, long* v) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, *v);
    return r.ec == std::errc() && r.ptr == e;
}

// Iterates over the lines of a text, numbering them from 1.
template <class F>
void eachline(const std::string& text, F f) {
    size_t start = 0;
    int no = 0;
    // A final newline adds no empty line: "a\nb\n" gives two calls. Without one, end becomes the
    // text's size, the last line is still passed on, and start lands beyond the text.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        f(text.substr(start, end - start), ++no);
        start = end + 1;
    }
}

// Keeps the trailing slash so a file name can be appended directly: "a/b.obj" gives "a/". A path
// with no slash gives an empty string, which leaves the appended name relative to the working
// directory.
std::string dirof(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

// The rest of the line after the keyword (file names may hold blanks).
std::string restof(const std::string& line, const std::string& key) {
    size_t p = line.find(key);
    p = line.find_first_not_of(" \t", p + key.size());
    if (p == std::string::npos) return {};
    size_t e = line.find_last_not_of(" \t\r");
    return line.substr(p, e - p + 1);
}

}  // namespace

// Each newmtl appends a material and later statements fill in the last one, so a repeated
// statement overwrites the earlier value. Keywords not handled here are skipped, unlike in the OBJ
// reader, which rejects unknown ones.
std::vector<ObjMaterial> readmtltext(const std::string& text, const std::string& name) {
    std::vector<ObjMaterial> mats;
    eachline(text, [&](const std::string& line, int no) {
        std::vector<std::string> w = words(line);
        if (w.empty()) return;
        const std::string& k = w[0];
        // w also holds the keyword, hence n + 1. Call this before num or any w[1], since those
        // index w unchecked.
        auto need = [&](size_t n) {
            if (w.size() < n + 1) fail(name, no, "'" + k + "' needs " + std::to_string(n) + " values");
        };
        auto num = [&](size_t i) {
            double v;
            if (!parsedouble(w[i], &v)) fail(name, no, "'" + w[i] + "' is not a number");
            return v;
        };
        if (k == "newmtl") {
            need(1);
            mats.push_back({});
            mats.back().name = w[1];
            return;
        }
        if (mats.empty()) {
            // Statements before the first newmtl have nothing to apply to.
            if (k == "Kd" || k == "Ks" || k == "Ns" || k == "d" || k == "Tr" || k == "map_Kd")
                fail(name, no, "'" + k + "' before any newmtl");
            return;
        }
        ObjMaterial& m = mats.back();
        if (k == "Kd" || k == "Ks") {
            need(3);
            double* dst = k == "Kd" ? m.kd : m.ks;
            for (int i = 0; i < 3; ++i) {
                double v = num(1 + i);
                if (v < 0 || v > 1) fail(name, no, "colour value " + w[1 + i] + " outside 0..1");
                dst[i] = v;
            }
        } else if (k == "Ns") {
            need(1);
            m.ns = num(1);
        } else if (k == "d" || k == "Tr") {
            need(1);
            double v = num(1);
            if (v < 0 || v > 1) fail(name, no, "'" + k + "' " + w[1] + " outside 0..1");
            // Tr is the complement of d, so both end up in m.d: "Tr 0.25" stores 0.75. If a
            // material gives both, the later line wins.
            m.d = k == "d" ? v : 1 - v;
        } else if (k == "map_Kd") {
            need(1);
            // Options such as -s or -o come before the file name; the name is last.
            m.map_kd = w.back();
        }
    });
    return mats;
}

// Faces are sorted into one Work per material while the lines are read; the meshes move into the
// model only at the end, when it is known whether every corner of a group had a normal.
ObjModel readobjtext(const std::string& text, const std::string& name, const std::string& dir) {
    ObjModel model;
    std::vector<Vec3> v, vn;
    long nvt = 0;
    // One output group per material; vertices are re-numbered per group,
    // keyed by (position, normal) so shared corners stay shared.
    struct Work {
        Mesh mesh;
        // Maps a (position, normal) pair of file indices to the group's own vertex number. A
        // position used with two different normals therefore becomes two vertices.
        std::map<std::pair<long, long>, int> index;
        bool allnormals = true;
        // Runs parallel to mesh.pos: each new vertex adds one entry to both, with a zero
        // placeholder where the corner names no normal.
        std::vector<Vec3> normals;
    };
    std::vector<Work> work;
    std::map<std::string, size_t> bymaterial;
    std::map<std::string, int> usemtlline;   // first line naming each material
    // SIZE_MAX means no group has been chosen yet. Faces that come before any usemtl go to the
    // group with the empty name.
    size_t cur = SIZE_MAX;
    // Returns the group's index, creating it on first use, so a material named again later
    // continues its old group. work and model.groups must grow together, because the final loop
    // pairs them by index.
    auto group = [&](const std::string& mat) {
        auto it = bymaterial.find(mat);
        if (it != bymaterial.end()) return it->second;
        bymaterial[mat] = work.size();
        work.push_back({});
        model.groups.push_back({mat, {}});
        return work.size() - 1;
    };

    eachline(text, [&](const std::string& line, int no) {
        std::vector<std::string> w = words(line);
        if (w.empty()) return;
        const std::string& k = w[0];
        auto vec = [&]() {
            // The keyword plus three numbers make four words. Further values on the line are
            // ignored.
            if (w.size() < 4) fail(name, no, "'" + k + "' needs 3 numbers");
            Vec3 p;
            double* c[3] = {&p.x, &p.y, &p.z};
            for (int i = 0; i < 3; ++i)
                if (!parsedouble(w[1 + i], c[i])) fail(name, no, "'" + w[1 + i] + "' is not a number");
            return p;
        };
        if (k == "v") {
            v.push_back(vec());
        } else if (k == "vn") {
            vn.push_back(normalized(vec()));
        } else if (k == "vt") {
            ++nvt;
        } else if (k == "f") {
            if (w.size() < 4) fail(name, no, "a face needs at least 3 vertices");
            if (cur == SIZE_MAX) cur = group("");
            Work& g = work[cur];
            std::vector<int> corners;
            bool normals = true;
            for (size_t i = 1; i < w.size(); ++i) {
                // v, v/vt, v//vn or v/vt/vn; negative numbers count back
                // from the last element read so far.
                std::string part[3];
                // np counts the slashes and selects the part being filled: "3//5" gives "3", ""
                // and "5" with np at 2. A third slash would run past part[2], so it is rejected
                // first.
                int np = 0;
                for (char ch : w[i]) {
                    if (ch == '/') {
                        if (++np > 2) fail(name, no, "bad face vertex '" + w[i] + "'");
                    } else {
                        part[np] += ch;
                    }
                }
                auto resolve = [&](const std::string& s, long count, const char* what) {
                    long x;
                    if (!parseint(s, &x) || x == 0) fail(name, no, "bad " + std::string(what) + " index '" + s + "'");
                    // Turns a 1-based or negative index into a 0-based one. With 8 elements, "1"
                    // gives 0, "-1" gives 7 and "-8" gives 0, while "9" and "-9" fall outside and
                    // fail. Only elements defined above this line count.
                    long r = x > 0 ? x - 1 : count + x;
                    if (r < 0 || r >= count)
                        fail(name, no, std::string(what) + " index " + s + " out of range (" +
                                           std::to_string(count) + " defined)");
                    return r;
                };
                long pi = resolve(part[0], static_cast<long>(v.size()), "vertex");
                // The texture index is checked against the number of vt lines and then dropped; it
                // plays no part in the vertex key.
                if (np >= 1 && !part[1].empty()) resolve(part[1], nvt, "texture");
                long ni = -1;
                if (np == 2 && !part[2].empty()) ni = resolve(part[2], static_cast<long>(vn.size()), "normal");
                else normals = false;
                auto key = std::make_pair(pi, ni);
                auto it = g.index.find(key);
                int idx;
                if (it == g.index.end()) {
                    idx = static_cast<int>(g.mesh.pos.size());
                    g.index[key] = idx;
                    g.mesh.pos.push_back(v[pi]);
                    g.normals.push_back(ni >= 0 ? vn[ni] : Vec3{});
                } else {
                    idx = it->second;
                }
                corners.push_back(idx);
            }
            // One corner without a normal turns normals off for the whole group, since the mesh
            // takes either a full list or none.
            if (!normals) g.allnormals = false;
            // A fan from the first corner: exact for convex polygons, which
            // is what modelling tools write.
            for (size_t i = 1; i + 1 < corners.size(); ++i)
                g.mesh.tris.push_back({corners[0], corners[i], corners[i + 1]});
        } else if (k == "usemtl") {
            std::string mat = w.size() > 1 ? w[1] : "";
            // emplace keeps the first line that named the material, which is the line an error
            // below reports.
            usemtlline.emplace(mat, no);
            cur = group(mat);
        } else if (k == "mtllib") {
            std::string file = restof(line, "mtllib");
            if (file.empty()) fail(name, no, "'mtllib' needs a file name");
            std::string path = file[0] == '/' ? file : dir + file;
            std::string mtl;
            try {
                mtl = readtextfile(path);
            } catch (const BuildError&) {
                fail(name, no, "material library '" + file + "' cannot be read");
            }
            // Parsed outside the try block, so a mistake inside the library is reported with the
            // library's own path and line.
            for (ObjMaterial& m : readmtltext(mtl, path)) model.materials.push_back(m);
        } else if (k == "o" || k == "g" || k == "s" || k == "l" || k == "p" || k == "vp" ||
                   k == "usemap" || k == "maplib" || k == "cstype" || k == "shadow_obj" ||
                   k == "trace_obj") {
            // Grouping, smoothing groups and curves do not change the triangles.
        } else {
            fail(name, no, "unknown statement '" + k + "'");
        }
    });

    // Must run before the erase_if below, which shifts the groups and would break their pairing
    // with work.
    for (size_t i = 0; i < work.size(); ++i) {
        Mesh& m = model.groups[i].mesh;
        m = std::move(work[i].mesh);
        // allnormals starts out true, so a group that never got a face is excluded by the test on
        // tris.
        if (work[i].allnormals && !m.tris.empty()) m.normals = std::move(work[i].normals);
        m.dropdegenerate();
    }
    // Removes groups whose usemtl had no faces, and those left without triangles by
    // dropdegenerate.
    std::erase_if(model.groups, [](const ObjGroup& g) { return g.mesh.tris.empty(); });
    if (model.groups.empty()) fail(name, 0, "no faces");
    // Checked only after the last line, so a mtllib may follow the usemtl that needs it. If no
    // materials were loaded at all, the names are accepted unresolved.
    for (const ObjGroup& g : model.groups) {
        if (g.material.empty()) continue;
        bool found = false;
        for (const ObjMaterial& m : model.materials) found |= m.name == g.material;
        if (!found && !model.materials.empty())
            fail(name, usemtlline[g.material], "material '" + g.material + "' is not in the material library");
    }
    return model;
}

ObjModel readobj(const std::string& path) {
    return readobjtext(readtextfile(path), path, dirof(path));
}

}  // namespace kmx::build
