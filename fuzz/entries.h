// entries.h -- what each fuzz target does with one input. Shared by the
// libFuzzer targets (fuzz/*.cpp, clang, sanitizers) and by the corpus
// replay test (tests/fuzz), so a corpus file that once broke a reader keeps
// being fed to exactly the same calls in the ordinary test suite.
//
// Every entry must return normally for every input; the sanitizers and the
// asserts below (abort on a broken invariant) are what find faults.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/anim/anim.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "dib/utils.h"
#include "io/scan.h"
#include "platform/ini.h"
#include "render/frame/frame.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/reader.h"
#include "scene/report.h"
#include "scene/settings.h"
#include "setup/szdd.h"
#include "tools/build_mesh.h"
#include "tools/build_scene.h"
#include "tools/import_model.h"

#ifndef KMX_FUZZ_MAPS
#define KMX_FUZZ_MAPS KMX_SOURCE_DIR "/fuzz/maps"
#endif

namespace kmx::fuzz {

// An invariant the fuzzer must not break: report and abort, so both
// libFuzzer and the replay test see a crash with the reason.
inline void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

inline void quietbox(const char*, const char*) {}
inline void keeprunning(int) {}

// One frame buffer of the small size the scene target draws at.
constexpr int kFrameW = 64, kFrameH = 48;
inline uint8_t g_frame[kFrameW * kFrameH], g_trans[kFrameW * kFrameH];

inline void framesetup() {
    static bool done = false;
    if (done) return;
    done = true;
    kmx_message_box = quietbox;
    kmx_fatal_exit = keeprunning;
    framebuf_halftone();
    Orientation = 1;
    iminv = 1;
}

// The settings a scene file may leave alone, put back before every input so
// that one input's camera never carries into the next.
inline void resetsettings() {
    camx = 0, camy = -6, camz = 1.5f;
    tarx = tary = tarz = 0;
    focl = 1.93f;
    CamRotRate = 2, CamPanRate = 0, CamZoomRate = 0, CamFHeight = 1.7f;
    movem = 0;
    ltal = 0.9f, ltaz = 0.5f;
    sbackground = 0;
    bgred = 20, bggreen = 30, bgblue = 60;
    sbackgroundbmp.clear();
    openpath.clear();
    mapsdir = KMX_FUZZ_MAPS;
}

// The scene reader with table building, then frames of what it loaded as
// saver mode draws them: the list, the background and every triangle.
inline void scene(const uint8_t* data, size_t size) {
    framesetup();
    deletefilestruct();
    deleterenlstruct();
    resetsettings();
    // A camera the frame transform cannot use keeps the previous frame's:
    // start every input from the default camera's, so that an input means
    // the same thing whatever came before it.
    picw = kFrameW, pich = kFrameH;
    framebuf_derive();
    calct();
    calcvt();
    calcl();
    int r = readmemory(data, size, "fuzz.kmx");
    require(r == kReadOk || r == kReadMalformed || r == kReadMapMissing, "reader result");
    if (r != kReadOk) {
        require(file_no_obj == 0, "a rejected file leaves the model empty");
        require(!readerror().reason.empty(), "a rejected file has a reason");
        return;
    }
    framebuf_attach(kFrameW, kFrameH, g_frame, g_trans);
    calcmaxt();
    if (sbackground == 2) createbg();
    render(nullptr);
    rotatecam();                        // a second view, usually another triangle order
    render(nullptr);
    deletefilestruct();
    deleterenlstruct();
}

// The bitmap loader: whatever it returns is a whole 24-bit block.
inline void bitmap(const uint8_t* data, size_t size) {
    BITMAPINFOHEADER* bi = DibOpenMemory(data, size, "fuzz.bmp");
    if (!bi) {
        require(!DibLastError().empty(), "a refused bitmap has a reason");
        return;
    }
    require(bi->biBitCount == 24 && bi->biCompression == kBiRgb, "a loaded block is 24-bit");
    require(bi->biWidth > 0 && bi->biHeight > 0, "a loaded block is bottom-up and not empty");
    // The block is one allocation: its first and last pixel bytes must be
    // ours to read (a loop over every byte would time the loop, not the loader).
    const volatile uint8_t* p = DibPixels(bi);
    size_t n = size_t(DibRowSize(bi)) * size_t(bi->biHeight);
    require(n > 0, "a loaded block has pixels");
    (void)p[0];
    (void)p[n - 1];
    DibFree(bi);
}

// A private folder for the INI target's files, made once per process.
inline const std::string& inidir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kmx-fuzz-ini-XXXXXX";
        char* d = mkdtemp(tmpl);
        require(d != nullptr, "temporary folder");
        dir = d;
        setenv("KALMIRAX_WINDIR", d, 1);
    }
    return dir;
}

// The INI reader and writer as the shell uses them, and the EntryPM parser
// over every value read: the input is the INI file itself.
inline void ini(const uint8_t* data, size_t size) {
    const std::string path = inidir() + "/KALMIRAX.INI";
    FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr, "write the INI");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    using namespace kmx::plat;
    // The playlist as window creation reads it, every entry parsed as a
    // scene switch parses it.
    playlist_reset();
    playlist_load();
    require(noent >= 1 && noent <= kMaxEntries, "entries within 1..100");
    for (int i = 0; i < noent; i++) {
        int fields[kEntryFields] = {};
        const char* end = nullptr;
        int got = entrypm_parse(pma[i].c_str(), fields, &end);
        require(got >= 0 && got <= kEntryFields, "field count");
        require(end == nullptr || (end >= pma[i].c_str() && end <= pma[i].c_str() + pma[i].size()),
                "end inside the string");
        (void)entrypm_apply(pma[i].c_str());
    }
    (void)ini_get_string(path, "Misc", "MapsDirectory", "", 128);
    (void)ini_get_string(path, "Misc", "InstallDirectory", "");
    // The raw input as one EntryPM string too (it need not hold an INI).
    std::string whole(reinterpret_cast<const char*>(data), size);
    int fields[kEntryFields] = {};
    (void)entrypm_parse(whole.c_str(), fields);
    (void)io::parse_int_i(whole.c_str());

    // A write keeps every other line and reads back.
    if (ini_write_string(path, "Misc", "Normal", "1"))
        require(ini_get_int(path, "Misc", "Normal", 7) == 1, "a written key reads back");
    (void)ini_delete_key(path, "Entries", "EntryFN000");
    (void)ini_delete_section(path, "Global");
}

// The scene-source parser; a small scene that parses is compiled and the
// file it makes must read back.
inline void source(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    build::SceneDef def;
    try {
        def = build::parsesource(text, "fuzz.src");
    } catch (const build::BuildError& e) {
        require(std::strlen(e.what()) > 0, "an error has a text");
        return;
    }
    // Compile only what stays small: the parser is the target, and large
    // meshes would only time the orderer.
    long tris = 0;
    for (const build::MeshDef& m : def.meshes) {
        if (m.kind == "obj") return;
        if (m.kind == "text") {
            if (m.text.size() > 4) return;
            tris += 400;
        } else if (m.kind == "box") {
            tris += 12;
        } else {
            long a = m.seg1 ? m.seg1 : 48, b = m.seg2 ? m.seg2 : 32;
            tris += 2 * a * b;
        }
    }
    if (tris > 1500 || def.meshes.size() > 8) return;
    build::CompileOptions opt;
    opt.progress = false;
    try {
        SceneWriter w = build::compilescene(def, opt);
        std::vector<uint8_t> b = w.bytes();
        framesetup();
        deletefilestruct();
        deleterenlstruct();
        resetsettings();
        mapsdir = "/nonexistent-kmx-fuzz-maps";     // a source names maps we do not have
        int r = readmemory(b.data(), b.size(), "compiled.kmx");
        require(r == kReadOk || r == kReadMapMissing, "a compiled scene reads back");
        deletefilestruct();
        deleterenlstruct();
    } catch (const build::BuildError&) {
    }
}

// OBJ text through the model importer (files it names are not read, nor
// textures): whatever it makes of the text, the groups are sound.
inline void obj(const uint8_t* data, size_t size) {
    try {
        build::ImportOptions io;
        io.textures = false;
        build::ObjModel m = build::importmemory(data, size, "obj", "fuzz.obj", io);
        for (const build::ObjGroup& g : m.groups) {
            int n = int(g.mesh.pos.size());
            require(g.mesh.normals.empty() || g.mesh.normals.size() == g.mesh.pos.size(), "one normal a point");
            require(g.uv.size() == g.mesh.pos.size(), "one texture coordinate a point");
            for (const build::Tri& t : g.mesh.tris)
                require(t.a >= 0 && t.a < n && t.b >= 0 && t.b < n && t.c >= 0 && t.c < n,
                        "a triangle names points that exist");
        }
    } catch (const build::BuildError&) {
    }
}

// The installer's expansion: SZDD through libmspack or a plain copy, and
// for one input in eight the whole install_file path in a private folder.
inline void expand(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    std::string reason;
    bool ok = setup::expand_memory(data, size, &out, &reason);
    if (!setup::is_szdd(data, size)) {
        require(ok && out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0),
                "a plain file is copied as it is");
    } else if (ok) {
        require(size >= setup::kSzddHeaderSize, "an expanded image has its header");
        uint32_t len = uint32_t(data[10]) | uint32_t(data[11]) << 8 | uint32_t(data[12]) << 16 |
                       uint32_t(data[13]) << 24;
        require(out.size() == len, "an expanded file has the stated length");
    } else {
        require(!reason.empty(), "a damaged image has a reason");
    }
    if (size % 8 != 0) return;
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/kmx-fuzz-setup-XXXXXX";
        char* d = mkdtemp(tmpl);
        require(d != nullptr, "temporary folder");
        dir = d;
    }
    const std::string src = dir + "/SOURCE.KM_", dest = dir + "/dest.kmx";
    FILE* f = std::fopen(src.c_str(), "wb");
    require(f != nullptr, "write the source");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string why;
    bool installed = setup::install_file(src, dest, 0644, &why);
    require(installed == ok, "install_file agrees with expand_memory");
    if (installed) {
        FILE* g = std::fopen(dest.c_str(), "rb");
        require(g != nullptr, "the installed file exists");
        std::vector<uint8_t> back(out.size() + 1);
        size_t n = std::fread(back.data(), 1, back.size(), g);
        std::fclose(g);
        require(n == out.size() && (n == 0 || std::memcmp(back.data(), out.data(), n) == 0),
                "the installed file holds the expansion");
    }
    std::remove(dest.c_str());
}

}  // namespace kmx::fuzz
