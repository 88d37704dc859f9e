// build_compile.cpp -- a scene description compiled into scene-file records:
// meshes made and placed, materials resolved, the camera framed, every mesh
// ordered for its views, and the records laid out in the file's order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "tools/build_order.h"
#include "tools/build_scene.h"
#include "tools/build_sight.h"
#include "tools/import_bake.h"
#include "tools/import_model.h"

namespace kmx::build {

// A model is given geometries per view direction only while its 32 tables
// together stay within this many entries: each direction holds a copy of
// the model, and a scene file of some 20 MB is as far as that goes.
constexpr size_t kMaxTablesByDirection = 600000;
// ... and while the scene's records stay this far within the file's 32768.
constexpr size_t kMaxRecordsByDirection = 32000;

TextureRecord defaultmaterial() {
    TextureRecord r;
    r.name = "default";
    r.red = 200, r.green = 200, r.blue = 210;
    r.ambient = 2, r.diffuse = 0;
    r.highlight = 0.92f, r.highlights = 0.5f;
    return r;
}

namespace {

// An OBJ material as a texture record: Kd the colour, Ks and Ns a highlight,
// d a transparency, map_Kd a planar map across the mesh.
TextureRecord frommtl(const ObjMaterial& m) {
    TextureRecord r = defaultmaterial();
    r.name = m.name.substr(0, 31);
    r.red = static_cast<int>(std::lround(m.kd[0] * 255));
    r.green = static_cast<int>(std::lround(m.kd[1] * 255));
    r.blue = static_cast<int>(std::lround(m.kd[2] * 255));
    double ks = std::max({m.ks[0], m.ks[1], m.ks[2]});
    if (ks > 0 && m.ns > 0) {
        // A sharper exponent narrows the highlight: the threshold on n . H rises.
        r.highlight = static_cast<float>(std::clamp(1.0 - 2.0 / (m.ns + 2.0), 0.5, 0.99));
        r.highlights = 0.5f;
    } else {
        r.highlight = 1.0f;
    }
    if (m.d < 1) {
        r.trans = static_cast<float>(1 - m.d);
        r.trans_th = static_cast<float>(1 - m.d);
        r.opacity = 0;
    }
    return r;
}

Mesh generate(const MeshDef& d, const SceneDef& s, const CompileOptions& opt, std::vector<ObjGroup>* groups,
              std::vector<ObjMaterial>* mtl) {
    Mesh m;
    if (d.kind == "sphere") m = gensphere(d.a, d.seg1 ? d.seg1 : 32, d.seg2 ? d.seg2 : 16);
    else if (d.kind == "torus") m = gentorus(d.a, d.b, d.seg1 ? d.seg1 : 48, d.seg2 ? d.seg2 : 24);
    else if (d.kind == "box") m = genbox(d.a, d.b, d.c);
    else if (d.kind == "heart") m = genheart(d.a, d.seg1 ? d.seg1 : 48, d.seg2 ? d.seg2 : 32);
    else if (d.kind == "text") m = gentext(d.text, d.a, d.depth);
    else if (d.kind == "obj") {
        std::string path = !d.text.empty() && d.text[0] == '/' ? d.text : s.dir + d.text;
        ImportOptions io;
        if (opt.onprogress) io.progress = [&](double f) { opt.onprogress("reading", f); };
        io.warn = opt.warn;
        io.textures = opt.textures && opt.mapfiles;
        ObjModel model = importmodel(path, io);
        *mtl = model.materials;
        for (ObjGroup& g : model.groups) {
            if (d.up == 'y') {
                // Files from y-up tools: turn y into z, keeping right-handedness.
                for (Vec3& p : g.mesh.pos) p = {p.x, -p.z, p.y};
                for (Vec3& n : g.mesh.normals) n = {n.x, -n.z, n.y};
            }
            groups->push_back(std::move(g));
        }
        return {};
    }
    return m;
}

// A faceted mesh with vertex normals: every face gets corners of its own
// carrying its face normal.
Mesh facetedassmooth(const Mesh& m) {
    Mesh out;
    for (const Tri& t : m.tris) {
        Vec3 n = facenormal(m, t);
        int b = static_cast<int>(out.pos.size());
        for (int v : {t.a, t.b, t.c}) out.pos.push_back(m.pos[v]), out.normals.push_back(n);
        out.tris.push_back({b, b + 1, b + 2});
    }
    return out;
}

void shade(Mesh& m, int shading) {
    if (shading == 0) m.normals.clear();
    else if (shading == 1 && !m.smooth()) m.computenormals();
}

}  // namespace

SceneWriter compilescene(const SceneDef& s, const CompileOptions& opt) {
    SceneWriter w;
    std::vector<MapRecord> maps;
    std::map<std::string, int> mapno;
    for (const MapDef& m : s.maps) {
        mapno[m.name] = static_cast<int>(maps.size());
        maps.push_back({m.file, static_cast<int>(maps.size())});
    }
    std::vector<TextureRecord> textures;
    std::map<std::string, int> texno;
    for (const MaterialDef& m : s.materials) {
        TextureRecord r = m.rec;
        r.texture_no = static_cast<int>(textures.size());
        if (!m.map.empty()) r.map_no = mapno.at(m.map);
        texno[m.name] = r.texture_no;
        textures.push_back(r);
    }
    auto material = [&](const std::string& name, const TextureRecord* make) {
        auto it = texno.find(name);
        if (it != texno.end()) return it->second;
        TextureRecord r = make ? *make : defaultmaterial();
        r.texture_no = static_cast<int>(textures.size());
        texno[name] = r.texture_no;
        textures.push_back(r);
        return r.texture_no;
    };

    // Every mesh made and placed first: the camera frames them all, and the
    // orders are then decided for that camera. A model's material groups
    // stay one mesh, cut by one tree: the orders of its parts are then
    // consistent with each other, and the geometries made from them per
    // material merge back in the right order.
    struct Prepared {
        const MeshDef* def;
        std::string name;
        Mesh mesh;
        std::vector<int> tex;     // per triangle: texture number
        std::vector<int> bake;    // per triangle: baked map, -1 for none
        std::vector<char> flat;   // per triangle: from a faceted mesh
    };
    std::vector<Prepared> prepared;
    std::vector<BakedMap> bakes;
    std::vector<int> bakemapno;
    std::map<std::string, int> mapnames;   // baked map names used so far
    // Appends mesh m to p, one texture and bake for all its faces; faceted
    // and smooth meshes meet with the faceted one's corners unshared.
    auto add = [](Prepared& p, Mesh m, int tex, int bake) {
        bool flat = !m.smooth();
        if (!p.mesh.tris.empty() && p.mesh.smooth() != m.smooth()) {
            if (!p.mesh.smooth()) p.mesh = facetedassmooth(p.mesh);
            if (!m.smooth()) m = facetedassmooth(m);
        }
        p.mesh.append(m);
        p.tex.insert(p.tex.end(), m.tris.size(), tex);
        p.bake.insert(p.bake.end(), m.tris.size(), bake);
        p.flat.insert(p.flat.end(), m.tris.size(), flat);
    };
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const MeshDef& d : s.meshes) {
        std::vector<ObjGroup> groups;
        std::vector<ObjMaterial> mtl;
        Mesh single;
        try {
            single = generate(d, s, opt, &groups, &mtl);
        } catch (const BuildError& e) {
            std::string what = e.what();
            // Generator faults have no file of their own: name the statement.
            if (what.find(':') == std::string::npos) fail(s.file, d.line, what);
            throw;
        }
        if (groups.empty()) groups.push_back({d.material, std::move(single), {}});
        Prepared* into = nullptr;
        if (!d.join.empty()) {
            for (Prepared& p : prepared)
                if (p.def->name == d.join) into = &p;
        } else {
            prepared.push_back({&d, d.name, {}, {}, {}, {}});
            into = &prepared.back();
        }
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            ObjGroup& g = groups[gi];
            place(g.mesh, d.place);
            // The file holds single-precision floats; far beyond what they
            // hold apart, a mesh would collapse or turn into infinities.
            for (const Vec3& v : g.mesh.pos)
                if (!(std::abs(v.x) < 1e15 && std::abs(v.y) < 1e15 && std::abs(v.z) < 1e15))
                    fail(s.file, d.line, "mesh '" + d.name + "' has a point beyond 1e15 from the origin");
            shade(g.mesh, d.shading);
            g.mesh.dropdegenerate();
            if (g.mesh.tris.empty()) continue;
            int tex;
            int bake = -1;
            if (!d.material.empty()) {
                tex = texno.at(d.material);
            } else if (d.kind == "obj" && !g.material.empty()) {
                const ObjMaterial* om = nullptr;
                for (const ObjMaterial& m : mtl)
                    if (m.name == g.material) om = &m;
                if (om) {
                    TextureRecord r = frommtl(*om);
                    tex = material("mtl:" + g.material, &r);
                    if (om->image && opt.textures && opt.mapfiles && g.uv.size() == g.mesh.pos.size()) {
                        bakes.push_back(bakemap(g.mesh, g.uv, *om->image));
                        bake = static_cast<int>(bakes.size()) - 1;
                        // An 8.3 name the map search finds beside the
                        // scene: the texture's name and a hash of the map,
                        // so scenes in one folder never overwrite each
                        // other's maps with different ones.
                        std::string stem;
                        size_t slash = om->map_kd.find_last_of("/\\");
                        for (char c : om->map_kd.substr(slash == std::string::npos ? 0 : slash + 1)) {
                            if (c == '.') break;
                            if (std::isalnum(static_cast<unsigned char>(c)) && stem.size() < 4)
                                stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                        }
                        if (stem.empty()) stem = "MAP";
                        uint32_t h = 2166136261u;
                        for (uint8_t c : bakes.back().bmp) h = (h ^ c) * 16777619u;
                        std::string name;
                        for (;; ++h) {
                            char buf[16];
                            std::snprintf(buf, sizeof buf, "%s%04X.BMP", stem.c_str(), h & 0xffff);
                            name = buf;
                            auto it = mapnames.find(name);
                            if (it == mapnames.end() || bakes[it->second].bmp == bakes.back().bmp) break;
                        }
                        auto it = mapnames.find(name);
                        if (it != mapnames.end()) {
                            bakemapno.push_back(bakemapno[it->second]);
                        } else {
                            mapnames[name] = bake;
                            bakemapno.push_back(static_cast<int>(maps.size()));
                            maps.push_back({name, static_cast<int>(maps.size())});
                            opt.mapfiles->push_back({name, bakes.back().bmp});
                        }
                    }
                } else {
                    // The file names a material it does not define.
                    if (opt.warn) opt.warn(d.text + ": material '" + g.material + "' is not defined; drawn in the default material");
                    tex = material("", nullptr);
                }
            } else {
                tex = material("", nullptr);
            }
            Vec3 glo, ghi;
            g.mesh.boundingbox(&glo, &ghi);
            lo = {std::min(lo.x, glo.x), std::min(lo.y, glo.y), std::min(lo.z, glo.z)};
            hi = {std::max(hi.x, ghi.x), std::max(hi.y, ghi.y), std::max(hi.z, ghi.z)};
            if (into) add(*into, std::move(g.mesh), tex, bake);
        }
        if (d.join.empty() && prepared.back().mesh.tris.empty()) prepared.pop_back();
    }
    if (prepared.empty()) fail(s.file, 0, "no triangles to draw");

    CameraRecord cam;
    if (s.camera) {
        cam = *s.camera;
    } else {
        // Frame the bounding sphere of everything: the vertical half-angle
        // of the view is atan(1 / (1.5 focl)), and the eye sits where the
        // sphere just fits it (fill scales the picture).
        Vec3 c = (lo + hi) * 0.5;
        double r = 1e-6;
        for (const Prepared& p : prepared)
            for (const Vec3& v : p.mesh.pos) r = std::max(r, length(v - c));
        double half = std::atan(1.0 / (1.5 * s.focal));
        double dist = r / std::sin(half) / s.cam_fill;
        double az = s.cam_azimuth * kDeg, el = s.cam_elevation * kDeg;
        Vec3 eye = c + Vec3{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)} * dist;
        cam.x = static_cast<float>(eye.x), cam.y = static_cast<float>(eye.y), cam.z = static_cast<float>(eye.z);
        cam.targx = static_cast<float>(c.x), cam.targy = static_cast<float>(c.y), cam.targz = static_cast<float>(c.z);
    }
    cam.name = "camera";
    cam.foc_len = s.focal;
    cam.CamRotRate = s.rotate_rate;
    cam.CamPanRate = s.pan_rate;
    cam.CamZoomRate = s.zoom_rate;
    cam.CamFHeight = s.fixed_height;
    cam.mode = s.walk ? 1 : 0;
    const Vec3 target{cam.targx, cam.targy, cam.targz};
    const double camdist = length(Vec3{cam.x, cam.y, cam.z} - target);

    size_t alltris = 0, ordered = 0;
    for (const Prepared& p : prepared) alltris += p.mesh.tris.size();
    std::vector<GeometryRecord> geoms;
    std::map<std::string, std::vector<int>> meshgeoms;   // mesh name -> geometry numbers
    for (Prepared& pm : prepared) {
        OrderOptions oo;
        oo.label = pm.name;
        oo.progress = opt.progress && static_cast<int>(pm.mesh.tris.size()) >= opt.progress_min;
        if (opt.maxtriangles > 0) oo.maxtriangles = opt.maxtriangles;
        if (opt.maxpoints > 0) oo.maxpoints = opt.maxpoints;
        // Walk mode and panning move the target: then only directions count.
        oo.haveeye = !s.walk && s.pan_rate == 0 && s.zoom_rate == 0;
        oo.target = target;
        oo.distance = camdist;
        oo.focal = cam.foc_len;
        // A model of several materials alone in its scene is then ordered
        // again for the eyes of each direction (below), the longer half.
        bool manymaterials = false;
        for (size_t t = 1; t < pm.tex.size(); ++t)
            manymaterials = manymaterials || pm.tex[t] != pm.tex[0] || pm.bake[t] != pm.bake[0];
        const double treeshare = prepared.size() == 1 && manymaterials && oo.haveeye ? 0.4 : 1.0;
        // Orders by sight (below) need the tables within kMaxTablesByDirection,
        // which a model whose tables hold half its faces each already exceeds.
        oo.sightorders = treeshare < 1 && pm.mesh.tris.size() * 16 <= kMaxTablesByDirection;
        // One material alone in its scene: its parts are drawn whole far to
        // near (below), never merged with other geometries.
        oo.hiddenfirst = prepared.size() == 1 && s.instances.empty() && pm.def->rend_mode == 0 && !manymaterials;
        if (opt.onprogress) {
            const double before = ordered, here = pm.mesh.tris.size(), total = std::max<size_t>(1, alltris);
            oo.onprogress = [&opt, before, here, total, treeshare](double f) {
                opt.onprogress("ordering", (before + f * treeshare * here) / total);
            };
        }
        std::vector<OrderedPart> parts = buildorders(pm.mesh, oo);
        ordered += pm.mesh.tris.size();
        const size_t firstgeom = geoms.size();
        // Per part, per triangle: its material and baked map as a key.
        std::vector<std::vector<std::pair<int, int>>> keys(parts.size());
        std::vector<std::vector<int>> keyof(parts.size());
        size_t tablesum = 0;
        for (size_t pi = 0; pi < parts.size(); ++pi) {
            const OrderedPart& p = parts[pi];
            keyof[pi].resize(p.mesh.tris.size());
            for (size_t t = 0; t < p.mesh.tris.size(); ++t) {
                std::pair<int, int> k{pm.tex[p.source[t]], pm.bake[p.source[t]]};
                auto it = std::find(keys[pi].begin(), keys[pi].end(), k);
                keyof[pi][t] = static_cast<int>(it - keys[pi].begin());
                if (it == keys[pi].end()) keys[pi].push_back(k);
            }
            for (const auto& table : p.ddh) tablesum += table.size();
        }
        bool onematerial = true;
        for (const auto& k : keys) onematerial = onematerial && k.size() == 1;
        int made = 0;
        // One geometry of the triangles tris of part p (part numbers), in
        // the material of key.
        auto emit = [&](const OrderedPart& p, const std::vector<int>& tris, std::pair<int, int> key,
                        std::vector<int>* newno) -> GeometryRecord& {
            GeometryRecord r;
            std::vector<int> vmap(p.mesh.pos.size(), -1);
            newno->assign(p.mesh.tris.size(), -1);
            bool allflat = true;
            for (int t : tris) allflat = allflat && pm.flat[p.source[t]];
            bool smooth = p.mesh.smooth() && !allflat;
            r.tag = smooth ? 0 : 1;
            r.name = pm.name;
            if (parts.size() > 1 || keys[0].size() > 1 || made > 0 || !onematerial) r.name += "." + std::to_string(++made);
            r.geom_no = static_cast<int>(geoms.size());
            r.texture = key.first;
            r.rend_mode = pm.def->rend_mode;
            for (int t : tris) {
                (*newno)[t] = static_cast<int>(r.triangles.size());
                const Tri& tr = p.mesh.tris[t];
                SceneTriangle st;
                int* corner[3] = {&st.pt1, &st.pt2, &st.pt3};
                int v[3] = {tr.a, tr.b, tr.c};
                for (int k = 0; k < 3; ++k) {
                    if (vmap[v[k]] < 0) {
                        vmap[v[k]] = static_cast<int>(r.points.size());
                        ScenePoint sp;
                        const Vec3& q = p.mesh.pos[v[k]];
                        sp.x = static_cast<float>(q.x), sp.y = static_cast<float>(q.y), sp.z = static_cast<float>(q.z);
                        if (smooth) {
                            const Vec3& n = p.mesh.normals[v[k]];
                            sp.nx = static_cast<float>(n.x), sp.ny = static_cast<float>(n.y), sp.nz = static_cast<float>(n.z);
                        }
                        r.points.push_back(sp);
                    }
                    *corner[k] = vmap[v[k]];
                }
                if (!smooth) {
                    const Vec3& n = p.facenormals[t];
                    st.nx = static_cast<float>(n.x), st.ny = static_cast<float>(n.y), st.nz = static_cast<float>(n.z);
                }
                r.triangles.push_back(st);
            }
            r.computebounds();
            meshgeoms[pm.def->name].push_back(r.geom_no);
            geoms.push_back(std::move(r));
            return geoms.back();
        };
        // The baked map placed on a geometry's box, once the box is final.
        auto placebake = [&](GeometryRecord& r, std::pair<int, int> key) {
            if (key.second < 0) return;
            TextureRecord tr = textures[key.first];
            const BakedMap& b = bakes[key.second];
            placemap(b, {r.xmin, r.ymin, r.zmin}, {r.xmax, r.ymax, r.zmax}, &tr);
            tr.map_no = bakemapno[key.second];
            tr.texture_no = static_cast<int>(textures.size());
            textures.push_back(tr);
            r.texture = tr.texture_no;
        };
        // A model of several materials alone in its scene, seen from its
        // own camera's distance or farther: every direction gets geometries
        // of its own, the runs of one material in the model's order for that
        // direction (made right for the eyes of the direction's class, see
        // build_sight.h), shown in that direction only (the other 31 tables
        // are empty). They are drawn in class 2, chained by the depth of their
        // boxes and never merged. All of them have one box, the model's own:
        // the chain's keys (the sums of the nearest and farthest corner's
        // depths) are then equal to the last bit in every frame, and the
        // chain takes equal keys in the order of the render list, which is
        // the order of the geometries. So the runs are painted in the
        // direction's order exactly, from any camera, with no merge between
        // the materials; and the runs of one material share one material
        // record, its map placed on that box.
        // The price is a copy of the model per direction; large models keep
        // one geometry per material and part, merged by the renderer.
        bool byclass = prepared.size() == 1 && s.instances.empty() && pm.def->rend_mode == 0 && !onematerial &&
                       oo.haveeye && camdist > 0 && tablesum <= kMaxTablesByDirection;
        struct Run {
            int part;
            std::vector<int> tris;
        };
        std::array<std::vector<Run>, 32> runs;
        const auto& dirs = viewdirections();
        if (byclass) {
            // All parts' faces numbered in one list; each direction's order
            // is the parts far to near along it, each in its own order, and
            // then made right for the eyes of the direction's class.
            std::vector<SightFace> faces;
            std::vector<std::pair<int, int>> faceof;   // face -> (part, triangle)
            std::vector<int> firstface(parts.size());
            std::map<std::pair<int, int>, int> keyno;
            for (size_t pi = 0; pi < parts.size(); ++pi) {
                firstface[pi] = static_cast<int>(faces.size());
                const OrderedPart& p = parts[pi];
                for (size_t t = 0; t < p.mesh.tris.size(); ++t) {
                    const Tri& tr = p.mesh.tris[t];
                    SightFace f{{p.mesh.pos[tr.a], p.mesh.pos[tr.b], p.mesh.pos[tr.c]}, 0};
                    f.flat = pm.flat[p.source[t]] && pm.bake[p.source[t]] < 0;
                    // Parts are drawn as geometries of their own: their
                    // faces never share a run.
                    auto key = std::make_pair(static_cast<int>(pi), keyof[pi][t]);
                    f.key = keyno.emplace(key, static_cast<int>(keyno.size())).first->second;
                    faces.push_back(f);
                    faceof.push_back({static_cast<int>(pi), static_cast<int>(t)});
                }
            }
            std::array<std::vector<int>, 32> orders;
            for (int k = 0; k < 32; ++k) {
                // Parts (regions of the model) far to near along the direction.
                std::vector<int> porder(parts.size());
                std::iota(porder.begin(), porder.end(), 0);
                std::vector<double> depth(parts.size());
                for (size_t pi = 0; pi < parts.size(); ++pi) {
                    Vec3 plo, phi;
                    parts[pi].mesh.boundingbox(&plo, &phi);
                    depth[pi] = dot((plo + phi) * 0.5, dirs[k]);
                }
                std::stable_sort(porder.begin(), porder.end(), [&](int a, int b) { return depth[a] < depth[b]; });
                for (int pi : porder)
                    for (int t : parts[pi].ddh[k]) orders[k].push_back(firstface[pi] + t);
            }
            SightCamera sc{target, camdist, cam.foc_len};
            std::function<void(double)> sightprogress;
            if (opt.onprogress)
                sightprogress = [&opt, treeshare](double f) { opt.onprogress("ordering", treeshare + (1 - treeshare) * f); };
            // Runs in the records, then: a geometry per run, and a material
            // for each key that carries a map.
            size_t baked = 0;
            for (const auto& pk : keys)
                for (const auto& key : pk) baked += key.second >= 0;
            auto cutruns = [&](const std::array<std::vector<int>, 32>& ordered) {
                size_t records = baked;
                for (int k = 0; k < 32; ++k) {
                    runs[k].clear();
                    for (int f : ordered[k]) {
                        auto [pi, t] = faceof[f];
                        if (runs[k].empty() || runs[k].back().part != pi ||
                            keyof[pi][runs[k].back().tris.back()] != keyof[pi][t])
                            runs[k].push_back({pi, {}});
                        runs[k].back().tris.push_back(t);
                    }
                    records += runs[k].size();
                }
                return records + geoms.size() + textures.size() + bakes.size();
            };
            byclass = cutruns(orderbysight(faces, orders, sc, true, sightprogress)) <= kMaxRecordsByDirection;
            // Too many runs for the file: ordered for what the faces cover
            // themselves, which keeps a material's faces together far more.
            if (!byclass)
                byclass = cutruns(orderbysight(faces, orders, sc, false, sightprogress)) <= kMaxRecordsByDirection;
        }
        if (byclass) {
            Vec3 blo{1e300, 1e300, 1e300}, bhi{-1e300, -1e300, -1e300};
            for (const OrderedPart& p : parts)
                for (const Vec3& v : p.mesh.pos) {
                    blo = {std::min(blo.x, v.x), std::min(blo.y, v.y), std::min(blo.z, v.z)};
                    bhi = {std::max(bhi.x, v.x), std::max(bhi.y, v.y), std::max(bhi.z, v.z)};
                }
            // Widened past the rounding of the float bounds.
            const Vec3 pad = (bhi - blo) * 1e-5 + Vec3{1, 1, 1} * (1e-6 * (camdist + length(bhi - blo)));
            blo = blo - pad, bhi = bhi + pad;
            std::map<std::pair<int, int>, int> texof;   // key -> the material of its runs
            for (int k = 0; k < 32; ++k)
                for (const Run& run : runs[k]) {
                    const OrderedPart& p = parts[run.part];
                    std::pair<int, int> key = keys[run.part][keyof[run.part][run.tris[0]]];
                    std::vector<int> newno;
                    GeometryRecord& r = emit(p, run.tris, key, &newno);
                    for (int t : run.tris) r.ddh[k].push_back(newno[t]);
                    r.rend_mode = 2;
                    r.xmin = static_cast<float>(blo.x), r.xmax = static_cast<float>(bhi.x);
                    r.ymin = static_cast<float>(blo.y), r.ymax = static_cast<float>(bhi.y);
                    r.zmin = static_cast<float>(blo.z), r.zmax = static_cast<float>(bhi.z);
                    auto it = texof.find(key);
                    if (it != texof.end()) {
                        r.texture = it->second;
                    } else {
                        placebake(r, key);
                        texof[key] = r.texture;
                    }
                }
            continue;
        }
        for (size_t pi = 0; pi < parts.size(); ++pi) {
            const OrderedPart& p = parts[pi];
            // One geometry per material (and baked map) of the part, each
            // table the part's own order with the other materials left out.
            for (size_t ki = 0; ki < keys[pi].size(); ++ki) {
                std::vector<int> tris, newno;
                for (size_t t = 0; t < p.mesh.tris.size(); ++t)
                    if (keyof[pi][t] == static_cast<int>(ki)) tris.push_back(static_cast<int>(t));
                GeometryRecord& r = emit(p, tris, keys[pi][ki], &newno);
                for (int k = 0; k < 32; ++k)
                    for (int t : p.ddh[k])
                        if (newno[t] >= 0) r.ddh[k].push_back(newno[t]);
                placebake(r, keys[pi][ki]);
            }
        }
        // A model alone in its scene, cut into parts only for the format's
        // limits: the parts lie in regions of space apart (each part is a
        // region of the model), so painting whole parts far to near is
        // right wherever the parts' own orders are, and the renderer's
        // triangle-by-triangle merge of overlapping geometries would only
        // cost time. Class 2 has them chained by depth and never merged.
        // With other meshes beside it, several materials in a part, or a class
        // the source chose, the parts stay in the merge.
        if (prepared.size() == 1 && s.instances.empty() && pm.def->rend_mode == 0 && onematerial &&
            geoms.size() - firstgeom > 1) {
            for (size_t g = firstgeom; g < geoms.size(); ++g) geoms[g].rend_mode = 2;
            // The chain takes class-2 entries far to near by the depth of
            // their boxes' centres. The parts' own boxes overlap (a region's
            // faces reach past its planes) and differ in size, and ordered by
            // them a region inside the model can be painted over the one in
            // front of it. So each part's box is widened about a centre of
            // its region's making: from the model's centre, a step up or
            // down the axis of every halving that made the region, each step
            // an eighth of the one before. Seen from far along any direction
            // not within some 8 degrees of a halving's plane, the regions on
            // either side of it then come far to near as that plane orders
            // them, whatever the halvings below it did.
            if (geoms.size() - firstgeom == parts.size()) {
                Vec3 mlo{1e300, 1e300, 1e300}, mhi{-1e300, -1e300, -1e300};
                for (size_t g = firstgeom; g < geoms.size(); ++g) {
                    const GeometryRecord& r = geoms[g];
                    mlo = {std::min<double>(mlo.x, r.xmin), std::min<double>(mlo.y, r.ymin), std::min<double>(mlo.z, r.zmin)};
                    mhi = {std::max<double>(mhi.x, r.xmax), std::max<double>(mhi.y, r.ymax), std::max<double>(mhi.z, r.zmax)};
                }
                const double size = length(mhi - mlo);
                for (size_t pi = 0; pi < parts.size(); ++pi) {
                    double c[3] = {(mlo.x + mhi.x) / 2, (mlo.y + mhi.y) / 2, (mlo.z + mhi.z) / 2};
                    double step = size / 4;
                    for (const auto& [axis, upper] : parts[pi].region) {
                        c[axis] += upper ? step : -step;
                        step /= 8;
                    }
                    GeometryRecord& r = geoms[firstgeom + pi];
                    float* lo[3] = {&r.xmin, &r.ymin, &r.zmin};
                    float* hi[3] = {&r.xmax, &r.ymax, &r.zmax};
                    // Widened past the rounding to floats: the box holds every point.
                    const double pad = 1e-5 * size;
                    for (int a = 0; a < 3; ++a) {
                        const double h = std::max(*hi[a] - c[a], c[a] - *lo[a]) + pad;
                        *lo[a] = static_cast<float>(c[a] - h);
                        *hi[a] = static_cast<float>(c[a] + h);
                    }
                }
            }
        }
    }

    std::vector<InstanceRecord> insts;
    if (s.instances.empty()) {
        InstanceRecord in;
        in.name = "scene";
        for (const GeometryRecord& g : geoms) in.geoms.push_back(g.geom_no);
        insts.push_back(in);
    }
    for (const InstanceDef& d : s.instances) {
        InstanceRecord in;
        in.name = d.name;
        in.inst_no = static_cast<int>(insts.size());
        in.rend_mode = d.rend_mode;
        for (std::string m : d.meshes) {
            // A joined mesh is drawn as part of the one it joined.
            for (const MeshDef& md : s.meshes)
                if (md.name == m && !md.join.empty()) m = md.join;
            for (int g : meshgeoms[m])
                if (std::find(in.geoms.begin(), in.geoms.end(), g) == in.geoms.end()) in.geoms.push_back(g);
        }
        insts.push_back(in);
    }

    SceneSettingsRecord sc;
    sc.title = s.title;
    sc.background_type = s.background_type;
    sc.red = s.bg[0], sc.green = s.bg[1], sc.blue = s.bg[2];
    w.add(sc);
    w.add(cam);

    LightRecord light;
    if (s.light) {
        light = *s.light;
    } else {
        // From above, and from the front-left of the camera.
        double az = std::atan2(cam.y - cam.targy, cam.x - cam.targx) - 40 * kDeg;
        light.ltal = static_cast<float>(45 * kDeg);
        light.ltaz = static_cast<float>(az < 0 ? az + 2 * M_PI : az);
    }
    w.add(light);

    for (MapRecord& m : maps) w.add(m);
    for (TextureRecord& t : textures) w.add(t);
    for (GeometryRecord& g : geoms) w.add(std::move(g));
    for (InstanceRecord& i : insts) w.add(i);
    return w;
}

}  // namespace kmx::build
