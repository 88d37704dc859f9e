// writer.cpp -- lays scene records out in the file format.
#include "scene/writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "io/files.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace kmx {

namespace {

// Appends fields one after another to a byte vector that the caller owns, so the vector must
// outlive the Out. Nothing records where a field starts: the order of the calls in each put below
// is the file layout. Building values from single bytes keeps the output free of struct padding
// and of the host's byte order.
class Out {
public:
    explicit Out(std::vector<uint8_t>& b) : b_(b) {}
    // Keeps the low 8 bits only: 256 is written as 0 and -1 as 255.
    void u8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
    // Low byte first, so 0x1234 becomes 34 12. Higher bits are dropped: 70000 is written as 4464.
    void u16(int v) {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    // Copies the bit pattern instead of converting the number, then emits it low byte first: 1.0f
    // is 0x3f800000 and becomes 00 00 80 3f.
    void f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int k = 0; k < 4; k++) u8(static_cast<int>((u >> (8 * k)) & 0xff));
    }
    // width bytes: at most width - 1 characters, NUL-padded.
    void text(const std::string& s, size_t width) {
        // width must be at least 1, because width - 1 would wrap around for 0. One NUL is left
        // even when the text is cut: 40 characters in a field of 32 give 31 characters and one
        // NUL.
        size_t n = std::min(s.size(), width - 1);
        b_.insert(b_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        b_.insert(b_.end(), width - n, 0);
    }

private:
    std::vector<uint8_t>& b_;
};

// The size depends on the tag, since normals go with either the points or the triangles. With 3
// points, 1 triangle and empty order tables, tag 1 takes 68 + 36 + 18 + 64 = 186 bytes and tag 0
// takes 68 + 72 + 6 + 64 = 210, tag included.
void put(Out& o, const GeometryRecord& g) {
    o.u16(g.tag);
    o.text(g.name, 32);
    o.u16(g.geom_no);
    o.u16(static_cast<int>(g.points.size()));
    o.u16(static_cast<int>(g.triangles.size()));
    for (float f : {g.xmin, g.ymin, g.zmin, g.xmax, g.ymax, g.zmax}) o.f32(f);
    o.u16(g.texture);
    o.u8(g.ddh_size);
    o.u8(g.rend_mode);
    for (const ScenePoint& p : g.points) {
        o.f32(p.x), o.f32(p.y), o.f32(p.z);
        // This test and the one on the triangles are opposites, so each record carries exactly one
        // kind of normal. A tag other than 0 gets the tag 1 layout.
        if (g.tag == 0) o.f32(p.nx), o.f32(p.ny), o.f32(p.nz);
    }
    for (const SceneTriangle& t : g.triangles) {
        o.u16(t.pt1), o.u16(t.pt2), o.u16(t.pt3);
        if (g.tag != 0) o.f32(t.nx), o.f32(t.ny), o.f32(t.nz);
    }
    // The tables have no count of their own in the file, so all 32 are written. An empty one still
    // takes the two bytes of its zero length.
    for (const auto& d : g.ddh) {
        o.u16(static_cast<int>(d.size()));
        for (int t : d) o.u16(t);
    }
}

void put(Out& o, const InstanceRecord& r) {
    o.u16(r.tag);
    o.text(r.name, 32);
    o.u16(r.inst_no);
    for (float f : {r.xscale, r.yscale, r.zscale, r.izro, r.xrot, r.zrot, r.x, r.y, r.z, r.binsx,
                    r.binsy, r.binsz})
        o.f32(f);
    o.u16(r.texture);
    o.u8(r.rend_mode);
    // Both lengths come before both lists, so a reader knows where the second list starts. Two
    // geometries and one child give 91 + 4 + 2 = 97 bytes, tag included.
    o.u16(static_cast<int>(r.geoms.size()));
    o.u16(static_cast<int>(r.instances.size()));
    for (int g : r.geoms) o.u16(g);
    for (int i : r.instances) o.u16(i);
}

void put(Out& o, const MapRecord& m) {
    o.u16(kObjMap);
    o.text(m.ext_name, 65);
    o.u16(m.map_no);
}

void put(Out& o, const TextureRecord& t) {
    // The struct has no tag field, so the constant is written here. It adds two bytes to the 113
    // of the fields, and recordsize gives 115.
    o.u16(kObjTexture);
    o.text(t.name, 32);
    o.u16(t.texture_no);
    o.u8(t.red), o.u8(t.green), o.u8(t.blue);
    o.u16(t.ambient), o.u16(t.diffuse);
    for (float f : {t.highlight, t.highlights, t.brilliance, t.trans, t.trans_th, t.reflection,
                    t.opacity})
        o.f32(f);
    o.u16(t.map_type), o.u16(t.map_no), o.u16(t.x_freq), o.u16(t.y_freq);
    for (float f : {t.x, t.y, t.z, t.xscale, t.yscale, t.zscale, t.izro, t.xrot, t.zrot}) o.f32(f);
}

void put(Out& o, const CameraRecord& c) {
    o.u16(kObjCamera);
    o.text(c.name, 32);
    o.u16(c.cam_no);
    for (float f : {c.x, c.y, c.z, c.targx, c.targy, c.targz, c.foc_len, c.CamRotRate,
                    c.CamPanRate, c.CamZoomRate, c.CamFHeight})
        o.f32(f);
    o.u8(c.mode);
}

void put(Out& o, const LightRecord& l) {
    o.u16(kObjLight);
    o.f32(l.ltal), o.f32(l.ltaz);
    o.u8(l.red), o.u8(l.green), o.u8(l.blue), o.u8(l.mode);
}

void put(Out& o, const SceneSettingsRecord& s) {
    o.u16(kObjScene);
    o.text(s.title, 254);
    o.u8(s.rend_mode);
    o.u16(s.no_frames);
    o.u8(s.mode);
    o.f32(s.fog_dist);
    o.u8(s.fog_red), o.u8(s.fog_green), o.u8(s.fog_blue);
    o.u8(s.background_type);
    o.u8(s.red), o.u8(s.green), o.u8(s.blue);
    o.text(s.map_name, 65);
}

void put(Out& o, const CommentRecord& c) {
    o.u16(kObjComment);
    o.u16(c.obj_no);
    o.text(c.text, 254);
}

// No length is written for the body, so its last byte directly precedes the tag of the next
// record.
void put(Out& o, const RawRecord& r) {
    o.u16(r.tag);
    for (uint8_t b : r.body) o.u8(b);
}

}  // namespace

void GeometryRecord::computebounds() {
    if (points.empty()) {
        xmin = ymin = zmin = xmax = ymax = zmax = 0;
        return;
    }
    // Each bound starts at the opposite extreme so that the first point replaces it. lowest() is
    // needed because min() of a float is a tiny positive number, which would stay as the maximum
    // of a shape lying wholly at negative coordinates. A NaN coordinate fails the comparisons and
    // is passed over.
    xmin = ymin = zmin = std::numeric_limits<float>::max();
    xmax = ymax = zmax = std::numeric_limits<float>::lowest();
    for (const ScenePoint& p : points) {
        xmin = std::min(xmin, p.x), ymin = std::min(ymin, p.y), zmin = std::min(zmin, p.z);
        xmax = std::max(xmax, p.x), ymax = std::max(ymax, p.y), zmax = std::max(zmax, p.z);
    }
}

void GeometryRecord::identityorders() {
    for (auto& d : ddh) {
        // Uses the number of triangles at the time of the call and overwrites earlier orders, so
        // call it after the last triangle is added. Three triangles give 0, 1, 2 in each table.
        d.resize(triangles.size());
        for (size_t i = 0; i < d.size(); i++) d[i] = static_cast<int>(i);
    }
}

// Measures by laying the record out in a scratch buffer with the same put functions as bytes(), so
// the two cannot disagree. The cost is a full write of the record.
size_t recordsize(const SceneRecord& r) {
    std::vector<uint8_t> b;
    Out o(b);
    // The overload of put is chosen by the type the variant holds. A type added to SceneRecord
    // without its own put fails to compile here and in bytes().
    std::visit([&](const auto& x) { put(o, x); }, r);
    return b.size();
}

std::vector<uint8_t> SceneWriter::bytes() const {
    std::vector<uint8_t> b;
    Out o(b);
    // The header is 2 bytes of version, 20 zero bytes and 2 bytes of record count, 24 in all.
    // offsetof_record relies on that sum.
    o.u16(version_no);
    for (int k = 0; k < 20; k++) o.u8(0);
    // Any negative override means the real count, so 0 can be forced as a header count too.
    o.u16(no_obj_override >= 0 ? no_obj_override : static_cast<int>(records.size()));
    for (const SceneRecord& r : records) std::visit([&](const auto& x) { put(o, x); }, r);
    return b;
}

size_t SceneWriter::offsetof_record(size_t i) const {
    size_t off = 24;
    // An i past the end gives the end of the file. With a light (14 bytes) and then a map (69),
    // record 1 is at 24 + 14 = 38 and the end at 107. Every call lays out all earlier records
    // again, so asking for each offset of a long list grows with its square.
    for (size_t k = 0; k < i && k < records.size(); k++) off += recordsize(records[k]);
    return off;
}

bool savebytes(const std::string& path, const std::vector<uint8_t>& b, std::string* err) {
    return io::write_file_atomic(path, b, err);
}

bool SceneWriter::save(const std::string& path, std::string* err) const {
    return savebytes(path, bytes(), err);
}

SceneWriter modeltowriter() {
    SceneWriter w;
    for (int i = 0; i < file_no_obj; i++) {
        const auto* o = pa_get<mem_object_header_s>(&objs, i);
        // An index without an object adds no record, so the result can hold fewer records than
        // file_no_obj.
        if (!o) continue;
        switch (o->type) {
        case kObjGeometryV:
        case kObjGeometryF: {
            const mem_geometry_s& g = o->t.geometry;
            GeometryRecord r;
            r.tag = o->type;
            r.name = g.name;
            r.geom_no = g.geom_no;
            // The bounds are copied as loaded rather than derived with computebounds(), so bounds
            // that do not match the points are kept too.
            r.xmin = g.xmin, r.ymin = g.ymin, r.zmin = g.zmin;
            r.xmax = g.xmax, r.ymax = g.ymax, r.zmax = g.zmax;
            r.texture = g.texture;
            r.rend_mode = g.rend_mode;
            for (int k = 0; k < g.no_points; k++) {
                ScenePoint p;
                // Both geometry kinds share mem_geometry_s, but their point and triangle arrays
                // hold different element types. The object's type must choose the element type, or
                // the entries would be read with the wrong layout. The normals a kind lacks become
                // 0, and put does not write them.
                if (o->type == kObjGeometryV) {
                    const auto* e = pa_get<points_s>(g.points, k);
                    p = {e->x, e->y, e->z, e->nx, e->ny, e->nz};
                } else {
                    const auto* e = pa_get<pointf_s>(g.points, k);
                    p = {e->x, e->y, e->z, 0, 0, 0};
                }
                r.points.push_back(p);
            }
            for (int k = 0; k < g.no_triangles; k++) {
                SceneTriangle t;
                if (o->type == kObjGeometryV) {
                    const auto* e = pa_get<triangles_s>(g.triangles, k);
                    t = {e->pt1, e->pt2, e->pt3, 0, 0, 0};
                } else {
                    const auto* e = pa_get<trianglef_s>(g.triangles, k);
                    t = {e->pt1, e->pt2, e->pt3, e->nx, e->ny, e->nz};
                }
                r.triangles.push_back(t);
            }
            for (int k = 0; k < 32; k++)
                for (int j = 0; j < g.no_ddh[k]; j++) r.ddh[k].push_back(pa_ddh_get(g.ddh[k], j));
            w.records.emplace_back(std::move(r));
            break;
        }
        case kObjInstance:
        case kObjChildInstance: {
            const mem_geom_instance_s& g = o->t.geom_instance;
            InstanceRecord r;
            r.tag = o->type;
            r.name = g.name;
            r.inst_no = g.inst_no;
            r.xscale = g.xscale, r.yscale = g.yscale, r.zscale = g.zscale;
            r.izro = g.izro, r.xrot = g.xrot, r.zrot = g.zrot;
            r.x = g.x, r.y = g.y, r.z = g.z;
            r.binsx = g.binsx, r.binsy = g.binsy, r.binsz = g.binsz;
            r.rend_mode = g.rend_mode;
            // The loaded lists hold structs of which only the number is taken. Their order must be
            // kept, as it is the drawing order.
            for (int k = 0; k < g.no_geom; k++)
                r.geoms.push_back(pa_get<geom_instance_s>(g.geoms, k)->geom_no);
            for (int k = 0; k < g.no_instance; k++)
                r.instances.push_back(pa_get<inst_instance_s>(g.instances, k)->inst_no);
            w.records.emplace_back(std::move(r));
            break;
        }
        case kObjMap:
            w.records.emplace_back(MapRecord{o->t.map.ext_name, o->t.map.map_no});
            break;
        case kObjTexture: {
            const mem_texture_s& t = o->t.texture;
            TextureRecord r;
            r.name = t.name;
            r.texture_no = t.texture_no;
            r.red = t.color.red, r.green = t.color.green, r.blue = t.color.blue;
            r.ambient = t.ambient, r.diffuse = t.diffuse;
            r.highlight = t.highlight, r.highlights = t.highlights, r.brilliance = t.brilliance;
            r.trans = t.trans, r.trans_th = t.trans_th, r.reflection = t.reflection;
            r.opacity = t.opacity;
            r.map_type = t.map_type, r.map_no = t.map_no;
            r.x_freq = t.x_freq, r.y_freq = t.y_freq;
            r.x = t.x, r.y = t.y, r.z = t.z;
            r.xscale = t.xscale, r.yscale = t.yscale, r.zscale = t.zscale;
            r.izro = t.izro, r.xrot = t.xrot, r.zrot = t.zrot;
            w.records.emplace_back(std::move(r));
            break;
        }
        case kObjCamera: {
            // The values come from the camera globals; the object only marks the position in the
            // file. Two camera objects would therefore give two equal records.
            CameraRecord c;
            c.x = camx, c.y = camy, c.z = camz;
            c.targx = tarx, c.targy = tary, c.targz = tarz;
            c.foc_len = focl;
            c.CamRotRate = CamRotRate, c.CamPanRate = CamPanRate, c.CamZoomRate = CamZoomRate;
            c.CamFHeight = CamFHeight;
            c.mode = movem;
            w.records.emplace_back(c);
            break;
        }
        case kObjLight: {
            LightRecord l;
            // As with the camera, the angles are the current globals and not data of this object.
            l.ltal = ltal, l.ltaz = ltaz;
            w.records.emplace_back(l);
            break;
        }
        case kObjScene: {
            SceneSettingsRecord s;
            s.background_type = sbackground;
            s.red = static_cast<int>(bgred), s.green = static_cast<int>(bggreen);
            s.blue = static_cast<int>(bgblue);
            w.records.emplace_back(s);
            break;
        }
        case kObjComment:
            w.records.emplace_back(CommentRecord{o->t.comment.obj_no, o->t.comment.comment_line});
            break;
        default:
            // Only the tag is kept for other types. The body is empty, so such a record is written
            // as two bytes.
            w.records.emplace_back(RawRecord{o->type, {}});
            break;
        }
    }
    return w;
}

}  // namespace kmx
