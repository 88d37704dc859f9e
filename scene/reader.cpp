// reader.cpp -- readfile: scene file into scene model, validated as it reads.
//
// The file is read whole and parsed from memory with a bounded cursor; each
// check has its own reason text. The parse builds the model record by
// record (file_no_obj counts what is built, so a rejection releases exactly
// that); camera, light and background values are held back and set only
// when the whole file has been accepted. Maps are looked for after the
// parse, in file order, so a damaged file is rejected before any program
// end for a missing map; the tables come last, after every map is loaded.
#include "scene/reader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <new>
#include <filesystem>
#include <optional>
#include <strings.h>

#include "dib/reader.h"
#include "io/read.h"
#include "scene/model.h"
#include "scene/report.h"
#include "scene/settings.h"
#include "scene/tables.h"

namespace kmx {

namespace {

constexpr int kMaxNumber = 32767;   // largest count or number a paged array can hold
constexpr int kMaxRecords = 32768;

SceneReadError lasterror;
std::vector<std::string> notes;

struct Fault {
    long offset;
    std::string reason;
    int status = kReadMalformed;
};

std::string fmt(const char* f, auto... a) {
    char b[512];
    std::snprintf(b, sizeof b, f, a...);
    return b;
}

// The bounded reader plus what the scene checks need: every read below is
// preceded by a need() for its whole block, which throws the reason.
struct Cursor {
    ByteReader rd;
    std::string what;   // "record 3 (geometry 5)": prefix of the reasons

    size_t pos() const { return rd.offset(); }
    void need(uint64_t n, const char* part) {
        if (n > rd.remaining())
            throw Fault{static_cast<long>(rd.offset()),
                        fmt("%s: truncated in %s: %llu bytes needed, %zu left", what.c_str(), part,
                            static_cast<unsigned long long>(n), rd.remaining())};
    }
    int u8() { return rd.u8(); }
    int u16() { return rd.u16(); }
    float f32() { return rd.f32(); }
    // A fixed text field, NUL-terminated whatever the file holds.
    void text(char* dst, size_t width) {
        rd.bytes(dst, width);
        dst[width - 1] = 0;
    }
    void skip(size_t n) { rd.skip(n); }
    // "record 3 (geometry)" becomes "record 3 (geometry 5)" once the number is known.
    void named(int n) { what = what.substr(0, what.size() - 1) + " " + std::to_string(n) + ")"; }
    // A count or number read at the cursor, bounded by the paged arrays.
    int number(const char* field) {
        size_t at = pos();
        int v = u16();
        if (v > kMaxNumber)
            throw Fault{static_cast<long>(at),
                        fmt("%s: %s %d above %d", what.c_str(), field, v, kMaxNumber)};
        return v;
    }
};

// Settings held back until the file is accepted.
struct Pending {
    struct Camera {
        float x, y, z, tx, ty, tz, focl, rot, pan, zoom, fh;
        int mode;
    };
    std::optional<Camera> camera;
    std::optional<std::array<float, 2>> light;
    struct Scene {
        int type;
        unsigned r, g, b;
    };
    std::optional<Scene> scene;
    std::vector<std::pair<mem_object_header_s*, std::vector<int>>> geomlists;
    std::vector<long> mapoffsets;   // by object position, for the map fault's offset
};

mem_object_header_s* newobject(int i, int tag) {
    auto* o = pa_store<mem_object_header_s>(&objs, i);
    std::memset(static_cast<void*>(o), 0, sizeof *o);
    o->type = tag;
    file_no_obj = i + 1;   // from here on a rejection releases this object too
    return o;
}

void readgeometry(Cursor& c, mem_object_header_s* o) {
    mem_geometry_s& g = o->t.geometry;
    c.need(66, "the geometry header");
    c.text(g.name, 32);
    g.geom_no = c.number("geometry number");
    c.named(g.geom_no);
    g.no_points = c.number("point count");
    g.no_triangles = c.number("triangle count");
    // What the renderer works out from the points alone it may keep until
    // the geometry is released: nothing changes them after this.
    static unsigned stamps = 0;
    g.load_stamp = ++stamps;
    g.xmin = c.f32(), g.ymin = c.f32(), g.zmin = c.f32();
    g.xmax = c.f32(), g.ymax = c.f32(), g.zmax = c.f32();
    g.texture = c.u16();   // a reference: one above 32767 is simply undefined
    c.skip(1);   // ddh_size: the number of view-order tables is always 32
    g.rend_mode = c.u8();

    const bool vn = o->type == kObjGeometryV;
    // The points come straight from the file buffer, however many there are:
    // no block has to fit a fixed buffer.
    c.need(static_cast<uint64_t>(g.no_points) * (vn ? 24 : 12), "points");
    g.points = new vas{};
    for (int k = 0; k < g.no_points; k++) {
        if (vn) {
            auto* e = pa_store<points_s>(g.points, k);
            e->x = c.f32(), e->y = c.f32(), e->z = c.f32();
            e->nx = c.f32(), e->ny = c.f32(), e->nz = c.f32();
        } else {
            auto* e = pa_store<pointf_s>(g.points, k);
            e->x = c.f32(), e->y = c.f32(), e->z = c.f32();
        }
    }
    c.need(static_cast<uint64_t>(g.no_triangles) * (vn ? 6 : 18), "triangles");
    g.triangles = new vas{};
    for (int k = 0; k < g.no_triangles; k++) {
        size_t at = c.pos();
        int pt[3] = {c.u16(), c.u16(), c.u16()};
        for (int v : pt)
            if (v >= g.no_points)
                throw Fault{static_cast<long>(at), fmt("%s: triangle %d names point %d of %d",
                                                       c.what.c_str(), k, v, g.no_points)};
        if (vn) {
            auto* e = pa_store<triangles_s>(g.triangles, k);
            e->pt1 = pt[0], e->pt2 = pt[1], e->pt3 = pt[2];
        } else {
            auto* e = pa_store<trianglef_s>(g.triangles, k);
            e->pt1 = pt[0], e->pt2 = pt[1], e->pt3 = pt[2];
            e->nx = c.f32(), e->ny = c.f32(), e->nz = c.f32();
        }
    }
    for (int k = 0; k < 32; k++) {
        g.ddh[k] = new vas{};
        c.need(2, fmt("view order %d", k).c_str());
        int n = c.number(fmt("view order %d count", k).c_str());
        c.need(static_cast<uint64_t>(n) * 2, fmt("view order %d", k).c_str());
        g.no_ddh[k] = n;
        for (int j = 0; j < n; j++) {
            size_t at = c.pos();
            int t = c.u16();
            if (t >= g.no_triangles)
                throw Fault{static_cast<long>(at),
                            fmt("%s: view order %d entry %d names triangle %d of %d",
                                c.what.c_str(), k, j, t, g.no_triangles)};
            pa_ddh_store(g.ddh[k], j, t);
        }
    }
    *pa_store_slot(&geos, g.geom_no) = o;
}

void readinstance(Cursor& c, mem_object_header_s* o, Pending& pend) {
    mem_geom_instance_s& g = o->t.geom_instance;
    c.need(89, "the instance header");
    c.text(g.name, 32);
    g.inst_no = c.number("instance number");
    c.named(g.inst_no);
    for (float* f : {&g.xscale, &g.yscale, &g.zscale, &g.izro, &g.xrot, &g.zrot, &g.x, &g.y,
                     &g.z, &g.binsx, &g.binsy, &g.binsz})
        *f = c.f32();
    c.skip(2);   // texture: not interpreted
    g.rend_mode = c.u8();
    int ng = c.number("geometry count");
    int ni = c.number("child count");
    c.need(static_cast<uint64_t>(ng + ni) * 2, "its lists");
    std::vector<int> geoms(static_cast<size_t>(ng));
    for (int& n : geoms) n = c.u16();
    g.instances = new vas{};
    for (int k = 0; k < ni; k++) pa_store<inst_instance_s>(g.instances, k)->inst_no = c.u16();
    g.no_instance = ni;
    // The geometry list is stored once every geometry is known (dangling
    // numbers are dropped then).
    g.geoms = new vas{};
    pend.geomlists.emplace_back(o, std::move(geoms));
    *pa_store_slot(&inss, g.inst_no) = o;
}

void readtexture(Cursor& c, mem_object_header_s* o) {
    mem_texture_s& t = o->t.texture;
    c.need(113, "the texture record");
    c.text(t.name, 32);
    t.texture_no = c.number("texture number");
    c.named(t.texture_no);
    t.color.red = static_cast<uint8_t>(c.u8());
    t.color.green = static_cast<uint8_t>(c.u8());
    t.color.blue = static_cast<uint8_t>(c.u8());
    t.ambient = c.u16();
    t.diffuse = c.u16();
    // File order differs from the model's: highlight, highlights, brilliance.
    t.highlight = c.f32();
    t.highlights = c.f32();
    t.brilliance = c.f32();
    t.trans = c.f32();
    t.trans_th = c.f32();
    t.reflection = c.f32();
    t.opacity = c.f32();
    t.map_type = c.u16();
    t.map_no = c.u16();
    t.x_freq = c.u16();
    t.y_freq = c.u16();
    if (t.x_freq == 0) t.x_freq = 1;
    if (t.y_freq == 0) t.y_freq = 1;
    t.x = c.f32(), t.y = c.f32(), t.z = c.f32();
    t.xscale = c.f32(), t.yscale = c.f32(), t.zscale = c.f32();
    for (float* s : {&t.xscale, &t.yscale, &t.zscale})
        if (*s == 0.0f) *s = 1.0f;
    t.izro = c.f32(), t.xrot = c.f32(), t.zrot = c.f32();
    *pa_store_slot(&texs, t.texture_no) = o;
}

void parse(Cursor& c, Pending& pend) {
    c.what = "file";
    c.need(24, "the header");
    c.skip(22);
    size_t at = c.pos();
    int n = c.u16();
    if (n > kMaxRecords)
        throw Fault{static_cast<long>(at), fmt("header: %d records, at most %d", n, kMaxRecords)};
    for (int i = 0; i < n; i++) {
        size_t start = c.pos();
        c.what = fmt("record %d", i);
        c.need(2, "its tag");
        int tag = c.u16();
        mem_object_header_s* o = newobject(i, tag);
        switch (tag) {
        case kObjGeometryV:
        case kObjGeometryF:
            c.what += " (geometry)";
            readgeometry(c, o);
            break;
        case kObjInstance:
        case kObjChildInstance:
            c.what += " (instance)";
            readinstance(c, o, pend);
            break;
        case kObjMap: {
            c.what += " (map)";
            c.need(67, "the map record");
            c.text(o->t.map.ext_name, 65);
            o->t.map.map_no = c.number("map number");
            c.named(o->t.map.map_no);
            *pa_store_slot(&maps, o->t.map.map_no) = o;
            pend.mapoffsets.resize(static_cast<size_t>(i) + 1, -1);
            pend.mapoffsets[static_cast<size_t>(i)] = static_cast<long>(start);
            break;
        }
        case kObjTexture:
            c.what += " (texture)";
            readtexture(c, o);
            break;
        case kObjCamera: {
            c.what += " (camera)";
            c.need(79, "the camera record");
            c.skip(34);   // name, cam_no
            Pending::Camera k;
            for (float* f : {&k.x, &k.y, &k.z, &k.tx, &k.ty, &k.tz, &k.focl, &k.rot, &k.pan,
                             &k.zoom, &k.fh})
                *f = c.f32();
            k.mode = c.u8();
            pend.camera = k;
            break;
        }
        case kObjLight: {
            c.what += " (light)";
            c.need(12, "the light record");
            float al = c.f32(), az = c.f32();
            c.skip(4);   // colour and mode: not interpreted
            pend.light = std::array<float, 2>{al, az};
            break;
        }
        case kObjScene: {
            c.what += " (scene)";
            c.need(334, "the scene record");
            c.skip(265);
            Pending::Scene s;
            s.type = c.u8();
            s.r = static_cast<unsigned>(c.u8());
            s.g = static_cast<unsigned>(c.u8());
            s.b = static_cast<unsigned>(c.u8());
            c.skip(65);
            pend.scene = s;
            break;
        }
        case kObjComment:
            c.what += " (comment)";
            c.need(256, "the comment record");
            o->t.comment.obj_no = c.u16();
            c.text(o->t.comment.comment_line, 254);
            break;
        default:
            // Nothing tells how long an unknown record is: everything after
            // it would be read out of step.
            throw Fault{static_cast<long>(start), fmt("%s: unrecognised tag %d", c.what.c_str(), tag)};
        }
    }
}

// Stores the instances' geometry lists, dropping numbers no record defines,
// and notes geometries whose material and textures whose map is undefined.
void resolve(Pending& pend) {
    for (auto& [o, list] : pend.geomlists) {
        mem_geom_instance_s& g = o->t.geom_instance;
        int n = 0;
        for (int gn : list) {
            if (!pa_get<mem_object_header_s>(&geos, gn)) {
                notes.push_back(fmt("instance %d: geometry %d is not defined; reference dropped",
                                    g.inst_no, gn));
                continue;
            }
            pa_store<geom_instance_s>(g.geoms, n++)->geom_no = gn;
        }
        g.no_geom = n;
    }
    for (int i = 0; i < file_no_obj; i++) {
        auto* o = pa_get<mem_object_header_s>(&objs, i);
        if (o->type == kObjTexture) {
            const mem_texture_s& t = o->t.texture;
            if (t.map_type >= 1 && !pa_get<mem_object_header_s>(&maps, t.map_no))
                notes.push_back(fmt("texture %d: map %d is not defined; untextured", t.texture_no,
                                    t.map_no));
            continue;
        }
        if (o->type != kObjGeometryV && o->type != kObjGeometryF) continue;
        const mem_geometry_s& g = o->t.geometry;
        if (!pa_get<mem_object_header_s>(&texs, g.texture))
            notes.push_back(fmt("geometry %d: texture %d is not defined; not drawn", g.geom_no,
                                g.texture));
    }
}

bool hasdriveletter(const std::string& s) {
    return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
           (s[2] == '\\' || s[2] == '/');
}

// The first place that holds a loadable bitmap wins; *why gets the loader's
// reason for a file that was there but could not be loaded.
BITMAPINFOHEADER* loadmap(const std::string& ext, std::string* why) {
    std::vector<std::string> names{ext};
    if (hasdriveletter(ext)) {
        size_t k = ext.find_last_of("\\/");
        names.push_back(ext.substr(k + 1));
    }
    for (const std::string& n : names)
        for (const std::string& cand : {n, openpath + n, mapsdir + "/" + n}) {
            std::string found = findscenefile(cand);
            if (found.empty()) continue;
            if (BITMAPINFOHEADER* bi = DibOpenFile(found.c_str())) return bi;
            *why = DibLastError();
        }
    return nullptr;
}

void loadmaps(const Pending& pend) {
    for (int i = 0; i < file_no_obj; i++) {
        auto* o = pa_get<mem_object_header_s>(&objs, i);
        if (o->type != kObjMap) continue;
        mem_map_s& m = o->t.map;
        std::string why;
        m.pdibmap = loadmap(m.ext_name, &why);
        if (m.pdibmap) continue;
        std::string text = fmt("File %s not found", m.ext_name);
        kmx_message_box(text.c_str(), "Map Not Found(2)");
        kmx_fatal_exit(0);
        std::string reason = fmt("record %d (map %d): %s", i, m.map_no, text.c_str());
        if (!why.empty()) reason += " (" + why + ")";
        throw Fault{pend.mapoffsets[static_cast<size_t>(i)], reason, kReadMapMissing};
    }
}

void apply(const Pending& pend) {
    if (pend.camera) {
        const auto& k = *pend.camera;
        camx = k.x, camy = k.y, camz = k.z;
        tarx = k.tx, tary = k.ty, tarz = k.tz;
        focl = k.focl;
        CamRotRate = k.rot, CamPanRate = k.pan, CamZoomRate = k.zoom, CamFHeight = k.fh;
        movem = k.mode;
    }
    if (pend.light) ltal = (*pend.light)[0], ltaz = (*pend.light)[1];
    if (pend.scene) {
        sbackground = pend.scene->type;
        bgred = pend.scene->r, bggreen = pend.scene->g, bgblue = pend.scene->b;
    }
}

}  // namespace

int readmemory(const uint8_t* data, size_t size, const char* name) {
    lasterror = SceneReadError{name ? name : "", -1, ""};
    notes.clear();
    deletefilestruct();
    Cursor c{ByteReader(data, size, name ? name : ""), ""};
    Pending pend;
    // A file can ask for more than there is: every material's tables come
    // to a third of a megabyte, and 32768 of them fit in 4 MB of file. The
    // scene is then refused like a malformed one, never an abort.
    try {
        try {
            parse(c, pend);
            resolve(pend);
            loadmaps(pend);
        } catch (const Fault& f) {
            deletefilestruct();
            notes.clear();
            lasterror.offset = f.offset;
            lasterror.reason = f.reason;
            return f.status;
        }
        apply(pend);
        for (int i = 0; i < file_no_obj; i++) {
            auto* o = pa_get<mem_object_header_s>(&objs, i);
            if (o->type != kObjTexture) continue;
            ohap = o;
            calctext();
        }
    } catch (const std::bad_alloc&) {
        const int records = file_no_obj;
        deletefilestruct();
        notes.clear();
        lasterror.offset = -1;
        lasterror.reason = "not enough memory for the scene's " + std::to_string(records) + " records";
        return kReadMalformed;
    }
    for (void*& s : renl.va) s = nullptr;
    return kReadOk;
}

int readfile(const char* inpfn) {
    lasterror = SceneReadError{inpfn ? inpfn : "", -1, ""};
    if (!inpfn) {
        lasterror.reason = std::strerror(EINVAL);
        return kReadOpenFailed;
    }
    std::vector<uint8_t> buf;
    io::ReadError err;
    if (!io::read_file(inpfn, &buf, &err)) {
        lasterror.reason = err.reason;
        return kReadOpenFailed;
    }
    return readmemory(buf.data(), buf.size(), inpfn);
}

const SceneReadError& readerror() { return lasterror; }

std::string readerrorline() {
    if (lasterror.offset >= 0)
        return fmt("%s: offset 0x%lx: %s", lasterror.file.c_str(), lasterror.offset,
                   lasterror.reason.c_str());
    return lasterror.file + ": " + lasterror.reason;
}

const std::vector<std::string>& readnotes() { return notes; }

std::string findscenefile(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (name.empty()) return {};
    if (fs::is_regular_file(name, ec)) return name;
    std::string p = name;
    for (char& ch : p)
        if (ch == '\\') ch = '/';
    if (fs::is_regular_file(p, ec)) return p;
    // Component by component: the exact name where it exists, otherwise the
    // one entry of the folder that matches ignoring case.
    std::string dir = p[0] == '/' ? "/" : "";
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".") continue;
        std::string next = dir + comp;
        if (!fs::exists(next, ec)) {
            std::string found;
            // Stepped with an error code: a folder that fails half-way
            // through its listing ends the search instead of throwing.
            for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
                 it.increment(ec)) {
                std::string fn = it->path().filename().string();
                if (!strcasecmp(fn.c_str(), comp.c_str())) {
                    found = fn;
                    break;
                }
            }
            if (found.empty()) return {};
            next = dir + found;
        }
        dir = next + "/";
    }
    if (!dir.empty()) dir.pop_back();
    return fs::is_regular_file(dir, ec) ? dir : std::string{};
}

}  // namespace kmx
