// build_compile.cpp -- a scene description compiled into scene-file records:
// meshes made and placed, materials resolved, the camera framed, every mesh
// ordered for its views, and the records laid out in the file's order.
#include <algorithm>
#include <cmath>
#include <map>

#include "tools/build_order.h"
#include "tools/build_scene.h"
#include "tools/import_model.h"

namespace kmx::build {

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

Mesh generate(const MeshDef& d, const SceneDef& s, std::vector<ObjGroup>* groups,
              std::vector<ObjMaterial>* mtl) {
    Mesh m;
    if (d.kind == "sphere") m = gensphere(d.a, d.seg1 ? d.seg1 : 32, d.seg2 ? d.seg2 : 16);
    else if (d.kind == "torus") m = gentorus(d.a, d.b, d.seg1 ? d.seg1 : 48, d.seg2 ? d.seg2 : 24);
    else if (d.kind == "box") m = genbox(d.a, d.b, d.c);
    else if (d.kind == "heart") m = genheart(d.a, d.seg1 ? d.seg1 : 48, d.seg2 ? d.seg2 : 32);
    else if (d.kind == "text") m = gentext(d.text, d.a, d.depth);
    else if (d.kind == "obj") {
        std::string path = !d.text.empty() && d.text[0] == '/' ? d.text : s.dir + d.text;
        ObjModel model = importmodel(path);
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
    // orders are then decided for that camera.
    struct Prepared {
        const MeshDef* def;
        std::string name;
        Mesh mesh;
        int texture;
    };
    std::vector<Prepared> prepared;
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const MeshDef& d : s.meshes) {
        std::vector<ObjGroup> groups;
        std::vector<ObjMaterial> mtl;
        Mesh single;
        try {
            single = generate(d, s, &groups, &mtl);
        } catch (const BuildError& e) {
            std::string what = e.what();
            // Generator faults have no file of their own: name the statement.
            if (what.find(':') == std::string::npos) fail(s.file, d.line, what);
            throw;
        }
        if (groups.empty()) groups.push_back({d.material, std::move(single)});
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
            if (!d.material.empty()) {
                tex = texno.at(d.material);
            } else if (d.kind == "obj" && !g.material.empty()) {
                const ObjMaterial* om = nullptr;
                for (const ObjMaterial& m : mtl)
                    if (m.name == g.material) om = &m;
                if (om) {
                    TextureRecord r = frommtl(*om);
                    if (!om->map_kd.empty()) {
                        std::string file = om->map_kd;
                        if (file.size() > 64) fail(s.file, d.line, "map file name '" + file + "' longer than 64 characters");
                        auto it = mapno.find("obj:" + file);
                        if (it == mapno.end()) {
                            mapno["obj:" + file] = static_cast<int>(maps.size());
                            maps.push_back({file, static_cast<int>(maps.size())});
                        }
                        // Planar across the group's box, projected along x.
                        Vec3 glo, ghi;
                        g.mesh.boundingbox(&glo, &ghi);
                        Vec3 e = ghi - glo;
                        r.map_type = 1;
                        r.map_no = mapno["obj:" + file];
                        r.x = static_cast<float>(-e.y / 2), r.xscale = static_cast<float>(e.y > 0 ? e.y : 1);
                        r.y = static_cast<float>(-e.z / 2), r.yscale = static_cast<float>(e.z > 0 ? e.z : 1);
                    }
                    tex = material("mtl:" + g.material, &r);
                } else {
                    tex = material("", nullptr);
                }
            } else {
                tex = material("", nullptr);
            }
            Vec3 glo, ghi;
            g.mesh.boundingbox(&glo, &ghi);
            lo = {std::min(lo.x, glo.x), std::min(lo.y, glo.y), std::min(lo.z, glo.z)};
            hi = {std::max(hi.x, ghi.x), std::max(hi.y, ghi.y), std::max(hi.z, ghi.z)};
            if (!d.join.empty()) {
                for (Prepared& p : prepared)
                    if (p.def->name == d.join) {
                        // Mixed normals: the vertex normals of a faceted
                        // member are its face normals, so both shade as made.
                        if (p.mesh.smooth() != g.mesh.smooth()) {
                            for (Mesh* m : {&p.mesh, &g.mesh})
                                if (!m->smooth()) *m = facetedassmooth(*m);
                        }
                        p.mesh.append(g.mesh);
                    }
                continue;
            }
            std::string name = d.name;
            if (groups.size() > 1) name += "." + std::to_string(gi + 1);
            prepared.push_back({&d, name, std::move(g.mesh), tex});
        }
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
        std::vector<OrderedPart> parts = buildorders(pm.mesh, oo);
        for (size_t pi = 0; pi < parts.size(); ++pi) {
            OrderedPart& p = parts[pi];
            GeometryRecord r;
            bool smooth = p.mesh.smooth();
            r.tag = smooth ? 0 : 1;
            r.name = pm.name;
            if (parts.size() > 1) r.name += "." + std::to_string(pi + 1);
            r.geom_no = static_cast<int>(geoms.size());
            r.texture = pm.texture;
            r.rend_mode = pm.def->rend_mode;
            for (size_t i = 0; i < p.mesh.pos.size(); ++i) {
                ScenePoint sp;
                const Vec3& v = p.mesh.pos[i];
                sp.x = static_cast<float>(v.x), sp.y = static_cast<float>(v.y), sp.z = static_cast<float>(v.z);
                if (smooth) {
                    const Vec3& n = p.mesh.normals[i];
                    sp.nx = static_cast<float>(n.x), sp.ny = static_cast<float>(n.y), sp.nz = static_cast<float>(n.z);
                }
                r.points.push_back(sp);
            }
            for (size_t i = 0; i < p.mesh.tris.size(); ++i) {
                const Tri& t = p.mesh.tris[i];
                SceneTriangle st;
                st.pt1 = t.a, st.pt2 = t.b, st.pt3 = t.c;
                if (!smooth) {
                    const Vec3& n = p.facenormals[i];
                    st.nx = static_cast<float>(n.x), st.ny = static_cast<float>(n.y), st.nz = static_cast<float>(n.z);
                }
                r.triangles.push_back(st);
            }
            r.ddh = p.ddh;
            r.computebounds();
            meshgeoms[pm.def->name].push_back(r.geom_no);
            geoms.push_back(std::move(r));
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
