// kmx render: loads a scene as a scene switch does, renders frames headless
// exactly as saver mode's ticks do, and writes the picture.
//
//   kmx render SCENE.kmx [--size WxH] [--entry "P1,...,P13"] [--frames N]
//              [--maps DIR] [--background FILE.bmp] [--inverted]
//              [--out FILE.png|.ppm|.raw] [--bench] [--threads N]
//
// Frame i (1..N) follows i camera steps and i - 1 zoom and light steps.
// Every failure prints one line on stderr and returns non-zero.
#ifdef _WIN32
// Debian has libpng for Linux only: the Windows kmx writes its PNGs with stb.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#else
#include <png.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/anim/anim.h"
#include "dib/framebuf.h"
#include "dib/utils.h"
#include "io/files.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/raster/raster.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/report.h"
#include "scene/settings.h"
#include "scene/tables.h"
#include "tools/kmx.h"

namespace kmx {

namespace {

struct options {
    std::string scene;
    bool has_size = false;
    int width = 320, height = 200;
    bool has_entry = false;
    std::string entry;
    long frames = 1;
    bool has_maps = false;
    std::string maps;
    std::string background;
    bool inverted = false;
    std::string out;
    bool bench = false;
    int threads = 0;                    // 0: as defaultthreads() picks
};

struct failure {
    std::string line;
};

[[noreturn]] void fail(const std::string& line) { throw failure{line}; }

bool parseint(const std::string& s, long* v) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return ec == std::errc() && p == s.data() + s.size();
}

options parseargs(int argc, char** argv) {
    options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) fail(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--size") {
            std::string v = value(i);
            size_t x = v.find_first_of("xX");
            long w, h;
            if (x == std::string::npos || !parseint(v.substr(0, x), &w) ||
                !parseint(v.substr(x + 1), &h))
                fail("bad --size \"" + v + "\": expected WxH, e.g. 640x480");
            if (w < 16 || w > kMaxFrameSide || h < 4 || h > kMaxFrameSide)
                fail("bad --size \"" + v + "\": width must be 16..2048 and height 4..2048");
            o.has_size = true;
            o.width = int(w);
            o.height = int(h);
        } else if (a == "--entry") {
            o.has_entry = true;
            o.entry = value(i);
        } else if (a == "--frames") {
            std::string v = value(i);
            if (!parseint(v, &o.frames) || o.frames < 1 || o.frames > 100000000)
                fail("bad --frames \"" + v + "\": expected a count of at least 1");
        } else if (a == "--maps") {
            o.has_maps = true;
            o.maps = value(i);
        } else if (a == "--background") {
            o.background = value(i);
        } else if (a == "--inverted") {
            o.inverted = true;
        } else if (a == "--out") {
            o.out = value(i);
        } else if (a == "--bench") {
            o.bench = true;
        } else if (a == "--threads") {
            std::string v = value(i);
            long n = 0;
            if (!parseint(v, &n) || n < 1 || n > 256)
                fail("bad --threads \"" + v + "\": expected a count of 1..256");
            o.threads = int(n);
        } else if (a == "--help" || a == "-h") {
            std::fputs(
                "usage: kmx render SCENE.kmx [options]\n"
                "\n"
                "Loads a scene as the saver's scene switch does and renders frames exactly as\n"
                "saver mode's ticks do; writes the last one.\n"
                "\n"
                "  --size WxH            picture size (width 16..2048, a multiple of 16;\n"
                "                        height 4..2048, a multiple of 4; default 320x200)\n"
                "  --entry P1,...,P13    the 13 playlist parameters of an entry (camera and\n"
                "                        light start, zoom); without it the scene's own camera\n"
                "  --frames N            frames to render (default 1): N camera steps\n"
                "  --maps DIR            the maps folder (default: the INI's, else the scene's)\n"
                "  --background FILE     the background bitmap (default: BGROUND.BMP of the maps)\n"
                "  --inverted            the display orientation \"Inverted\"\n"
                "  --out FILE            .png or .ppm (as on the screen) or .raw (palette indices)\n"
                "  --bench               print frame times; the last line is \"ms/frame: MEDIAN\"\n"
                "  --threads N           draw the triangles on N threads, in bands of rows,\n"
                "                        those of large entries prepared on them too\n"
                "                        (default: a guess from the frame's size and the\n"
                "                        scene's triangles, then now and then a few frames\n"
                "                        on each of several counts, the quickest kept); the\n"
                "                        bytes are those of one thread\n"
                "  -h, --help            this text\n",
                stdout);
            std::exit(0);
        } else if (!a.empty() && a[0] == '-') {
            fail("unknown option " + a);
        } else if (o.scene.empty()) {
            o.scene = a;
        } else {
            fail("more than one scene file: " + o.scene + ", " + a);
        }
    }
    if (o.scene.empty()) fail("no scene file given");
    return o;
}

// The scene's triangles, for the helper count.
long scenetriangles() {
    long n = 0;
    for (int i = 0; i < kPagedCapacity; i++) {
        const mem_object_header_s* g = pa_get<mem_object_header_s>(&geos, i);
        if (g && g->t.geometry.no_triangles > 0) n += g->t.geometry.no_triangles;
    }
    return n;
}

// --- output -------------------------------------------------------------

enum class format { png, ppm, raw };

format outformat(const std::string& name) {
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return format::png;
    if (ext == "ppm") return format::ppm;
    if (ext == "raw") return format::raw;
    fail("--out " + name + ": the name must end in .png, .ppm or .raw");
}

// A frame-number pattern: one "%d" or "%0Nd" (N one digit), "%%" for a
// percent sign. The pattern is expanded here, never handed to printf.
struct outpattern {
    std::string head, tail;
    int width = 0;
    bool numbered = false;
};

outpattern parsepattern(const std::string& s) {
    outpattern p;
    std::string* cur = &p.head;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '%') {
            *cur += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '%') {
            *cur += '%';
            i++;
            continue;
        }
        size_t j = i + 1;
        int width = 0;
        if (j + 1 < s.size() && s[j] == '0' && s[j + 1] >= '1' && s[j + 1] <= '9') {
            width = s[j + 1] - '0';
            j += 2;
        }
        if (j < s.size() && s[j] == 'd' && !p.numbered) {
            p.numbered = true;
            p.width = width;
            cur = &p.tail;
            i = j;
            continue;
        }
        fail("--out " + s + ": only one %d or %04d may stand in the name");
    }
    return p;
}

std::string patternname(const outpattern& p, long frame) {
    if (!p.numbered) return p.head;
    std::string n = std::to_string(frame);
    if (int(n.size()) < p.width) n.insert(0, size_t(p.width) - n.size(), '0');
    return p.head + n + p.tail;
}

// The picture as the screen shows it: buffer row 0 is the bottom of the
// picture (bottom-up bitmap), so rows go out from the last to the first.
void rgbrow(int screenrow, std::vector<uint8_t>& rgb) {
    const uint8_t* src = yaddar[pich - 1 - screenrow];
    for (int x = 0; x < picw; x++) {
        const pal_entry_s& c = peEntry[src[x]];
        rgb[3 * x] = c.peRed;
        rgb[3 * x + 1] = c.peGreen;
        rgb[3 * x + 2] = c.peBlue;
    }
}

// The picture's bytes in the file's format; written in one piece afterwards,
// so a failed or killed render never leaves half a picture.
std::vector<uint8_t> ppmrawbytes(format f) {
    std::vector<uint8_t> out;
    if (f == format::ppm) {
        std::string head = "P6\n" + std::to_string(picw) + " " + std::to_string(pich) + "\n255\n";
        out.assign(head.begin(), head.end());
        std::vector<uint8_t> rgb(size_t(picw) * 3);
        for (int y = 0; y < pich; y++) {
            rgbrow(y, rgb);
            out.insert(out.end(), rgb.begin(), rgb.end());
        }
    } else {
        for (int y = 0; y < pich; y++)
            out.insert(out.end(), yaddar[pich - 1 - y], yaddar[pich - 1 - y] + picw);
    }
    return out;
}

#ifdef _WIN32
void stbappend(void* context, void* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + n);
}

std::vector<uint8_t> pngbytes(const std::string& name) {
    std::vector<uint8_t> rgb(size_t(picw) * size_t(pich) * 3), row(size_t(picw) * 3), out;
    for (int y = 0; y < pich; y++) {
        rgbrow(y, row);
        std::copy(row.begin(), row.end(), rgb.begin() + ptrdiff_t(size_t(y) * row.size()));
    }
    if (!stbi_write_png_to_func(stbappend, &out, picw, pich, 3, rgb.data(), picw * 3))
        fail("cannot write " + name + ": cannot encode the picture");
    return out;
}
#else
void pngappend(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + n);
    } catch (...) {
        png_error(png, "out of memory");     // never an exception through libpng's frames
    }
}

void pngflush(png_structp) {}

std::vector<uint8_t> pngbytes(const std::string& name) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        fail("cannot write " + name + ": out of memory");
    }
    std::vector<uint8_t> rgb(size_t(picw) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fail("cannot write " + name + ": cannot encode the picture");
    }
    png_set_write_fn(png, &out, pngappend, pngflush);
    png_set_IHDR(png, info, png_uint_32(picw), png_uint_32(pich), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pich; y++) {
        rgbrow(y, rgb);
        png_write_row(png, rgb.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
#endif

void writeframe(const std::string& name, format f) {
    std::string why;
    if (!io::write_file_atomic(name, f == format::png ? pngbytes(name) : ppmrawbytes(f), &why))
        fail(why);
}
// --- scene and frame buffer ------------------------------------------------

std::string reported;                   // what the reader wanted to show in a box

void recordmessage(const char* text, const char*) { reported = text ? text : ""; }
void keeprunning(int) {}                // readfile then rejects the scene

std::vector<uint8_t> framebytes, transbytes;

void buildframebuffer() {
    framebytes.assign(size_t(picw) * size_t(pich), 0);
    transbytes.assign(size_t(picw) * size_t(pich), 0);
    framebuf_attach(picw, pich, framebytes.data(), transbytes.data());
}

void loadscene(const options& o) {
    openpath = scene_directory(o.scene);   // as a scene switch sets it
    // Without --maps the installed folders serve, as they serve the saver:
    // a scene of the installed samples names maps of the installed MAPS.
    const std::string inimaps = plat::ini_get_string(plat::kIniFile, "Misc", "MapsDirectory", "");
    const std::string inibg = plat::ini_get_string(plat::kIniFile, "Misc", "BackgroundMap", "");
    mapsdir = o.has_maps          ? o.maps
              : !inimaps.empty()  ? inimaps
              : openpath.empty()  ? std::string(".")
                                  : openpath;
    if (!o.background.empty()) {
        BITMAPINFOHEADER* bi = DibOpenFile(o.background.c_str());
        if (!bi) fail("--background: " + DibLastError());
        DibFree(bi);
    }
    // Without --background the panorama is the INI's, else the maps folder's
    // BGROUND.BMP, where the installer puts it and where the samples are
    // built beside it.
    sbackgroundbmp = !o.background.empty()        ? o.background
                     : (!o.has_maps && !inibg.empty()) ? inibg
                                                   : plat::join_path(mapsdir, "BGROUND.BMP");
    kmx_message_box = recordmessage;
    kmx_fatal_exit = keeprunning;
    reported.clear();
    int r = readfile(o.scene.c_str());
    if (r == kReadOpenFailed) fail(o.scene + ": cannot open: " + readerror().reason);
    if (r == kReadMapMissing) {
        std::string where = o.has_maps ? "--maps " + o.maps
                            : !inimaps.empty() ? "the INI's MapsDirectory " + inimaps
                                               : "no maps folder";
        fail(o.scene + ": " + (reported.empty() ? std::string("a map was not found") : reported) +
             " (looked in the scene's folder and " + where + "; name the maps folder with --maps DIR)");
    }
    if (r != kReadOk) fail(readerrorline());
    // A reflective material without the background bitmap is drawn without
    // its reflection: the saver shows a box and goes on, so does the tool.
    if (!reported.empty())
        std::fprintf(stderr, "kmx render: %s: %s (name the background with --background FILE.bmp)\n",
                     o.scene.c_str(), reported.c_str());
}

void releasescene() {
    deletefilestruct();
    deleterenlstruct();
    deletebg();
    releasebgmapraw();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

int run(const options& o) {
    format fmt = format::png;
    outpattern pattern;
    if (!o.out.empty()) {
        fmt = outformat(o.out);
        pattern = parsepattern(o.out);
    }

    // Start-up values, then the scene switch in its order: parameters and
    // size, the scene, the zoom, camera and light start, the rebuild.
    iminv = o.inverted ? 0 : 1;
    Orientation = 1;
    framebuf_halftone();
    picw = 320, pich = 200;
    framebuf_derive();
    calcmaxt();
    int w = o.width, h = o.height;
    if (o.has_entry) {
        // The tool is stricter than the saver: all 13 fields and nothing after them.
        int f[kEntryFields] = {};
        const char* end = nullptr;
        int n = entrypm_parse(o.entry.c_str(), f, &end);
        while (end && (*end == ' ' || *end == '\t')) end++;
        if (n != kEntryFields || !end || *end)
            fail("bad --entry \"" + o.entry + "\": expected 13 integers separated by commas");
        entrypm_apply(o.entry.c_str());
        if (!o.has_size) w = dsizex, h = dsizey;
    } else {
        useod = 1;                      // the scene's own camera and light
        zoomm = 1;                      // and no zoom
    }
    frame_size_rule(w, h);
    picw = w, pich = h;

    loadscene(o);
    if (o.has_entry) anim_entry_start();
    buildframebuffer();
    if (sbackground == 2)
        createbg();
    else
        calcmaxt();

    // Without --threads the frames' own times pick the helper count.
    raster_tuner tuner(w, h, scenetriangles(), int(std::max(1u, std::thread::hardware_concurrency())));
    const bool progress = o.frames >= 10;
    const bool tty = isatty(2) != 0;
    const long step = std::max(1L, o.frames / 100);
    std::vector<double> times;
    if (o.bench) times.reserve(size_t(std::min(o.frames, 1000000L)));
    for (long i = 1; i <= o.frames; i++) {
        anim_camera_step();
        const int threads = o.threads > 0 ? o.threads : tuner.helpers();
        auto t0 = std::chrono::steady_clock::now();
        if (threads > 1) {
            // The triangles are prepared on this thread (the stretches of
            // large entries on the others too) and drawn, band by band, on
            // the others meanwhile.
            raster_record(threads);
            render(nullptr);
            raster_record(1);
        } else {
            render(nullptr);
        }
        auto t1 = std::chrono::steady_clock::now();
        tuner.took(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (o.bench) {
            double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            times.push_back(ms);
            std::printf("frame %ld: %.3f ms\n", i, ms);
        }
        if (!o.out.empty() && (pattern.numbered || i == o.frames))
            writeframe(patternname(pattern, i), fmt);
        // On a terminal one line counts up; in a log only the last count.
        if (progress && ((tty && i % step == 0) || i == o.frames)) {
            std::fprintf(stderr, "%skmx render: frame %ld of %ld%s", tty ? "\r" : "", i, o.frames,
                         i == o.frames ? "\n" : "");
            std::fflush(stderr);
        }
        if (i < o.frames) anim_zoom_light_step();
    }
    if (o.bench) std::printf("ms/frame: %.3f\n", median(times));
    releasescene();
    return 0;
}

}  // namespace

int kmx_render(int argc, char** argv) {
    try {
        options o = parseargs(argc, argv);
        return run(o);
    } catch (const failure& f) {
        std::fprintf(stderr, "kmx render: %s\n", f.line.c_str());
        releasescene();
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kmx render: %s\n", e.what());
        releasescene();
        return 1;
    }
}

}  // namespace kmx
