// build.cpp -- kmx build: scene source or Wavefront OBJ in, scene file out.
//
//   kmx build INPUT -o OUT.kmx [options]      INPUT: scene source or .obj
//   kmx build --bitmap KIND [--size WxH] -o OUT.bmp
//
// Every failure prints one line on stderr and returns non-zero.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "tools/build_scene.h"
#include "tools/import_model.h"
#include "tools/kmx.h"

namespace kmx::build {

SceneDef scenefromobj(const std::string& path, const ObjOptions& opt) {
    SceneDef s;
    s.file = path;
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    s.title = opt.title.empty() ? base : opt.title;
    MeshDef m;
    m.name = base.substr(0, base.find_last_of('.')).substr(0, 28);
    if (m.name.empty()) m.name = "mesh";
    m.kind = "obj";
    m.text = path;
    m.up = opt.up;
    m.shading = opt.shading;
    if (opt.color) {
        MaterialDef d;
        d.name = "color";
        d.rec = defaultmaterial();
        d.rec.name = "color";
        d.rec.red = (*opt.color)[0], d.rec.green = (*opt.color)[1], d.rec.blue = (*opt.color)[2];
        s.materials.push_back(d);
        m.material = "color";
    }
    s.meshes.push_back(m);
    if (opt.background) s.bg[0] = (*opt.background)[0], s.bg[1] = (*opt.background)[1], s.bg[2] = (*opt.background)[2];
    else s.bg[0] = 24, s.bg[1] = 32, s.bg[2] = 64;
    s.background_type = opt.panorama ? 2 : 0;
    if (opt.eye || opt.target) {
        // Either given alone is completed by the automatic framing later,
        // so both are needed here; the command line checks that.
        CameraRecord c;
        c.x = static_cast<float>(opt.eye->x), c.y = static_cast<float>(opt.eye->y), c.z = static_cast<float>(opt.eye->z);
        c.targx = static_cast<float>(opt.target->x), c.targy = static_cast<float>(opt.target->y),
        c.targz = static_cast<float>(opt.target->z);
        s.camera = c;
    }
    if (opt.light) {
        LightRecord l;
        l.ltal = static_cast<float>(opt.light->first * kDeg);
        l.ltaz = static_cast<float>(opt.light->second * kDeg);
        s.light = l;
    }
    s.rotate_rate = opt.rotate_rate;
    return s;
}

}  // namespace kmx::build

namespace kmx {

namespace {

using namespace kmx::build;

bool parselist(const char* s, int n, double* out) {
    for (int i = 0; i < n; ++i) {
        char* end;
        out[i] = std::strtod(s, &end);
        if (end == s || !std::isfinite(out[i])) return false;
        s = end;
        if (i + 1 < n) {
            if (*s != ',') return false;
            ++s;
        }
    }
    return *s == 0;
}

bool endswith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

int kmx_build(int argc, char** argv) {
    std::string input, output, bitmap;
    int bw = 256, bh = 256;
    ObjOptions obj;
    bool quiet = false;
    auto bad = [](const std::string& msg) {
        std::fprintf(stderr, "kmx build: %s\n", msg.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        double v[3];
        if (a == "-o") {
            const char* s = value("-o");
            if (!s) return bad("-o needs a file name");
            output = s;
        } else if (a == "--bitmap") {
            const char* s = value("--bitmap");
            if (!s || !bitmapkind(s)) return bad("--bitmap needs one of landscape, checker, bricks, marble, wood, planet");
            bitmap = s;
        } else if (a == "--size") {
            const char* s = value("--size");
            if (!s || std::sscanf(s, "%dx%d", &bw, &bh) != 2 || bw < 1 || bh < 1 || bw > 4096 || bh > 4096)
                return bad("--size needs WxH, 1 to 4096 each");
        } else if (a == "--up") {
            const char* s = value("--up");
            if (!s || (std::strcmp(s, "y") && std::strcmp(s, "z"))) return bad("--up needs y or z");
            obj.up = s[0];
        } else if (a == "--smooth") {
            obj.shading = 1;
        } else if (a == "--faceted") {
            obj.shading = 0;
        } else if (a == "--color" || a == "--background") {
            const char* s = value(a.c_str());
            if (!s || !parselist(s, 3, v) || *std::min_element(v, v + 3) < 0 || *std::max_element(v, v + 3) > 255)
                return bad(a + " needs R,G,B, 0 to 255 each");
            std::array<int, 3> c{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
            (a == "--color" ? obj.color : obj.background) = c;
        } else if (a == "--panorama") {
            obj.panorama = true;
        } else if (a == "--eye" || a == "--target") {
            const char* s = value(a.c_str());
            if (!s || !parselist(s, 3, v)) return bad(a + " needs X,Y,Z");
            (a == "--eye" ? obj.eye : obj.target) = Vec3{v[0], v[1], v[2]};
        } else if (a == "--light") {
            const char* s = value("--light");
            if (!s || !parselist(s, 2, v)) return bad("--light needs ALTITUDE,AZIMUTH in degrees");
            obj.light = std::make_pair(v[0], v[1]);
        } else if (a == "--rotate") {
            const char* s = value("--rotate");
            if (!s || !parselist(s, 1, v)) return bad("--rotate needs a rate in degrees per frame");
            obj.rotate_rate = static_cast<float>(v[0]);
        } else if (a == "--title") {
            const char* s = value("--title");
            if (!s) return bad("--title needs a text");
            obj.title = s;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return bad("unknown option " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return bad("more than one input");
        }
    }
    if (output.empty()) return bad("usage: kmx build INPUT -o OUT.kmx [options] | kmx build --bitmap KIND [--size WxH] -o OUT.bmp");
    try {
        if (!bitmap.empty()) {
            if (!input.empty()) return bad("--bitmap takes no input");
            std::string err;
            if (!savebytes(output, genbitmap({bitmap, bw, bh}), &err)) return bad(err);
            return 0;
        }
        if (input.empty()) return bad("no input");
        if (obj.eye.has_value() != obj.target.has_value()) return bad("--eye and --target go together");
        SceneDef s = importable(input) ? scenefromobj(input, obj)
                                             : parsesource(readtextfile(input), input);
        CompileOptions co;
        co.progress = !quiet;
        SceneWriter w = compilescene(s, co);
        std::string err;
        if (!w.save(output, &err)) return bad(err);
        return 0;
    } catch (const BuildError& e) {
        std::fprintf(stderr, "kmx build: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kmx build: %s: out of memory\n", input.c_str());
        return 1;
    }
}

}  // namespace kmx
