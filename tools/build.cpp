// build.cpp -- kmx build: scene source or Wavefront OBJ in, scene file out.
//
//   kmx build INPUT -o OUT.kmx [options]      INPUT: scene source or .obj
//   kmx build --bitmap KIND [--size WxH] -o OUT.bmp
//
// Every failure prints one line on stderr and returns non-zero.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include <unistd.h>

#include "io/read.h"
#include "tools/build_scene.h"
#include "tools/import_model.h"
#include "tools/progress.h"
#include "tools/kmx.h"

namespace kmx::build {

// Turns the command line into a scene file or a procedural BMP. The options are collected first;
// then either the bitmap branch writes its file and returns, or the input becomes a SceneDef,
// through scenefromobj for a model or parsesource for scene text. compilescene makes a SceneWriter
// from it and fills the list of map files on the side. The order after that matters: limits are
// checked before anything is saved, then the maps are written, a temporary copy is read back, and
// the output comes last, so a failed check leaves an earlier output untouched.
SceneDef scenefromobj(const std::string& path, const ObjOptions& opt) {
    SceneDef s;
    s.file = path;
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The title keeps the extension while the mesh name below drops it: models/teapot.obj gives
    // the title "teapot.obj" and the mesh "teapot".
    s.title = opt.title.empty() ? base : opt.title;
    MeshDef m;
    // Only the last extension goes, so a.b.obj becomes a.b; a name without a dot is kept whole
    // because substr takes npos as "to the end". A file called just .obj leaves nothing, hence the
    // fallback name.
    m.name = base.substr(0, base.find_last_of('.')).substr(0, 28);
    if (m.name.empty()) m.name = "mesh";
    m.kind = "obj";
    // For a mesh of kind "obj" the text is the path of the model; no geometry is loaded here.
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
        // The mesh refers to the material by name, so this string has to match the name given to
        // the MaterialDef above. Without --color the scene gets no material here and the mesh
        // names none.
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
        // The option holds altitude first and azimuth second, both in degrees, and kDeg converts
        // them for the record.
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

// Reads exactly n comma-separated numbers into out, which must have room for n. "24,32,64" with n
// = 3 succeeds; "24,32" fails at the missing comma and "24,32,64,1" at the final test for the end
// of the string. On failure out may already hold the first values, so callers must not use it
// then.
bool parselist(const char* s, int n, double* out) {
    for (int i = 0; i < n; ++i) {
        char* end;
        out[i] = std::strtod(s, &end);
        // end == s means strtod found no number, as in "1,,3". strtod also accepts "nan" and
        // "inf", which are refused here; a NaN would otherwise slip through the range comparisons
        // made on colours.
        if (end == s || !std::isfinite(out[i])) return false;
        s = end;
        if (i + 1 < n) {
            if (*s != ',') return false;
            ++s;
        }
    }
    return *s == 0;
}

// Keeps the trailing slash so that a file name can be appended directly: out/a.kmx gives "out/",
// and a.kmx gives an empty string, which leaves the appended name relative to the current
// directory.
std::string dirof(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

bool readbytes(const std::string& path, std::vector<uint8_t>* out) { return io::read_file(path, out); }

const char* kBuildUsage =
    "usage: kmx build INPUT -o OUT.kmx [options]\n"
    "       kmx build --bitmap KIND [--size WxH] -o OUT.bmp\n"
    "\n"
    "Compiles a scene source (see docs/scene-source.md) or a 3-D model into a scene\n"
    "file. Models of every format the Assimp library reads are imported: glTF\n"
    "(.gltf, .glb), Collada (.dae), FBX, PLY, STL, 3DS, OBJ and more. A model's\n"
    "textures (JPEG, PNG, TGA, BMP, or embedded) become 24-bit BMP maps written\n"
    "beside OUT.kmx. Every scene written is read back before kmx build succeeds.\n"
    "\n"
    "Options for models:\n"
    "  --up y|z             which axis of the model points up (default y)\n"
    "  --smooth             vertex normals averaged from the faces\n"
    "  --faceted            one normal per face (default: the model's own normals,\n"
    "                       faceted when it has none)\n"
    "  --color R,G,B        one colour for the whole model, 0 to 255 each\n"
    "  --no-textures        leave the model's textures out\n"
    "  --background R,G,B   background colour (default 24,32,64)\n"
    "  --panorama           the background bitmap panorama instead of a colour\n"
    "  --eye X,Y,Z          camera position (with --target; default: framed)\n"
    "  --target X,Y,Z       the point the camera looks at\n"
    "  --light ALT,AZ       light altitude and azimuth in degrees\n"
    "  --rotate RATE        camera rotation in degrees per frame (default 1)\n"
    "  --title TEXT         the scene's title (default: the file name)\n"
    "Options for all inputs:\n"
    "  -o FILE              the scene file (or, with --bitmap, the BMP file) to write\n"
    "  --quiet              no progress\n"
    "  --bitmap KIND        a procedural 24-bit bitmap: landscape, checker, bricks,\n"
    "                       marble, wood or planet\n"
    "  --size WxH           the bitmap's size, 1 to 4096 each (default 256x256)\n"
    "  -h, --help           this text\n";

}  // namespace

// Returns 0 on success, 2 for whatever is reported through bad, including failed limits and failed
// writes, and 1 for a BuildError or exhausted memory. Parsing starts at argv[1].
int kmx_build(int argc, char** argv) {
    std::string input, output, bitmap;
    int bw = 256, bh = 256;
    ObjOptions obj;
    bool quiet = false, textures = true;
    auto bad = [](const std::string& msg) {
        std::fprintf(stderr, "kmx build: %s\n", msg.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // see it again as an option or input. It must therefore be called once per option. Null
        // means the option was the last argument. The next argument is taken even if it starts
        // with a dash, which lets --eye accept negative coordinates.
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
            // The range is tested on the doubles, before the cast below drops the fraction: -0.5
            // and 255.5 are refused rather than becoming 0 and 255, while 127.9 is stored as 127.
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
        } else if (a == "--no-textures") {
            textures = false;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kBuildUsage, stdout);
            // The list comes separated by semicolons, which are turned into spaces for printing.
            std::string ext = importextensions();
            std::replace(ext.begin(), ext.end(), ';', ' ');
            std::printf("\nModel formats (by extension): %s\n", ext.c_str());
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return bad("unknown option " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return bad("more than one input");
        }
    }
    if (output.empty()) return bad("no output: -o OUT.kmx (kmx build --help lists the options)");
    try {
        // Bitmap mode is finished here and ignores the model options. bitmap can only hold a kind
        // that bitmapkind accepted, which genbitmap relies on.
        if (!bitmap.empty()) {
            if (!input.empty()) return bad("--bitmap takes no input");
            std::string err;
            if (!savebytes(output, genbitmap({bitmap, bw, bh}), &err)) return bad(err);
            return 0;
        }
        if (input.empty()) return bad("no input (kmx build --help lists the options)");
        // scenefromobj dereferences both as soon as one is set, so this test has to come before it
        // is called.
        if (obj.eye.has_value() != obj.target.has_value()) return bad("--eye and --target go together");
        ProgressBar bar(!quiet);
        CompileOptions co;
        co.textures = textures;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> mapfiles;
        // compilescene gets only a pointer to this local list. The names and bytes it leaves there
        // are used further down for saving the maps and for the read-back.
        co.mapfiles = &mapfiles;
        // On a terminal the bar shows the progress; elsewhere (logs) the
        // ordering's own lines do.
        co.progress = !quiet && !::isatty(2);
        co.onprogress = [&](const std::string& stage, double f) {
            // Reading is given the first 15 percent of the bar and whatever other stage is
            // reported shares the rest.
            if (stage == "reading") bar.stage("reading", 0, 0.15), bar.update(f);
            else bar.stage("ordering", 0.15, 1.0), bar.update(f);
        };
        co.warn = [&](const std::string& m) {
            // The bar is cleared first so that the warning starts on a clean line.
            bar.clear();
            std::fprintf(stderr, "kmx build: warning: %s\n", m.c_str());
        };
        // The model options travel in obj and reach only the import branch; a scene source is
        // parsed without them.
        SceneDef s = importable(input) ? scenefromobj(input, obj) : parsesource(readtextfile(input), input);
        SceneWriter w = compilescene(s, co);
        bar.clear();
        // An empty string means the records fit. This runs before the maps are written, so a scene
        // that is too large leaves no new files behind.
        std::string why = checklimits(w);
        if (!why.empty()) return bad(output + ": " + why);
        std::string err;
        const std::string dir = dirof(output);
        // The maps first: a scene on disk never names a map not yet there.
        for (const auto& [name, bytes] : mapfiles) {
            std::vector<uint8_t> old;
            // A map already on disk with identical bytes is left alone; one with the same name but
            // other contents is overwritten.
            if (readbytes(dir + name, &old) && old == bytes) continue;
            if (!savebytes(dir + name, bytes, &err)) return bad(err);
        }
        // Written beside the output, read back with the saver's own reader,
        // and only then put in the output's place.
        std::string temp = dir + "kmx-build-check-XXXXXX";
        // mkstemp replaces the six X characters in place, so temp holds the real name afterwards,
        // and it creates the file, which reserves that name. The descriptor is closed at once
        // because save opens the file by its path.
        int fd = ::mkstemp(temp.data());
        if (fd < 0) return bad(output + ": cannot write beside it (" + std::strerror(errno) + ")");
        ::close(fd);
        if (!w.save(temp, &err)) {
            std::remove(temp.c_str());
            return bad(err);
        }
        std::vector<std::string> baked;
        // readback treats a missing map as an error if its name is in this list, because it was
        // written just above. A missing map not listed only gives a warning, and the other records
        // are still checked.
        for (const auto& m : mapfiles) baked.push_back(m.first);
        why = readback(w, temp, dir, baked, [&](const std::string& m) {
            std::fprintf(stderr, "kmx build: warning: %s: %s\n", output.c_str(), m.c_str());
        });
        if (!why.empty()) {
            std::remove(temp.c_str());
            return bad(output + ": the scene written does not read back: " + why);
        }
        // The checked copy is deleted, not renamed; the same writer then saves its records again
        // under the output name.
        std::remove(temp.c_str());
        if (!w.save(output, &err)) return bad(err);
        return 0;
    } catch (const BuildError& e) {
        // The carriage return moves back to the start of the line, where a progress bar may still
        // stand, since an exception skips the bar.clear() calls above.
        std::fprintf(stderr, "\rkmx build: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "\rkmx build: %s: out of memory\n", input.c_str());
        return 1;
    }
}

}  // namespace kmx
