// support.h -- shared pieces of the scene tests: a fresh scene state, a
// temporary folder per test, recorded message hooks, 24-bit BMP files.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/model.h"
#include "scene/reader.h"
#include "scene/report.h"
#include "scene/settings.h"
#include "scene/tables.h"
#include "scene/writer.h"

namespace kmx::test {

// Puts the scene code's global state into a known condition around a test and gives tests the
// means to feed it. SetUp unloads any scene, resets the camera, light and background globals, and
// installs the recorders in Messages as the message and exit hooks; TearDown undoes this. A test
// then describes a scene in a SceneWriter, passes it to load, which parses it from memory, and
// reads the results by index through object. Bitmaps needed on disk come from bmp24 and writefile.
struct Messages {
    static inline std::vector<std::string> boxes;   // "caption|text"
    static inline int exits = 0;
    static void box(const char* text, const char* caption) {
        boxes.push_back(std::string(caption) + "|" + text);
    }
    static void fatal(int) { exits++; }
};

// A little-endian 24-bit BMP file of w x h, pixel (x, y) from colour(x, y)
// as 0xRRGGBB, rows bottom first.
template <class F>
inline std::vector<uint8_t> bmp24(int w, int h, F colour) {
    // Rows are padded to a multiple of 4 bytes: a width of 7 needs 21 bytes and takes 24, so 7 x 5
    // makes a file of 54 + 120 = 174 bytes.
    const int rs = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + static_cast<size_t>(rs) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1, b[28] = 24;
    put32(34, static_cast<uint32_t>(rs * h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t c = colour(x, y);
            uint8_t* p = &b[54 + static_cast<size_t>(y) * rs + 3 * x];
            p[0] = c & 0xff, p[1] = (c >> 8) & 0xff, p[2] = (c >> 16) & 0xff;
        }
    return b;
}

inline void writefile(const std::string& path, const std::vector<uint8_t>& b) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed assertion returns from this helper only; the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(f) << path;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Every scene test starts from nothing loaded, default settings, its own
// folder and recording hooks.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        deletefilestruct();
        // The background bitmap outlives deletefilestruct, so it needs its own release or the next
        // test would inherit it.
        releasebgmapraw();
        for (void*& s : renl.va) s = nullptr;
        camx = 10, camy = 0, camz = 0, tarx = tary = tarz = 0, focl = 1.93f;
        CamRotRate = CamPanRate = CamZoomRate = 0, CamFHeight = 1.7f, movem = 0;
        ltal = 1.5707964f, ltaz = 0;
        sbackground = 0, bgred = bggreen = bgblue = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("kmx_scene_" + std::string(info->test_suite_name()) + "_" + info->name());
        // Clears what an interrupted run of the same test may have left under this name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        openpath.clear();
        mapsdir = (dir / "nomaps").string();
        // Nothing is created at this path, so a test that wants a background must first write one
        // here.
        sbackgroundbmp = (dir / "nobg.bmp").string();
        Messages::boxes.clear();
        Messages::exits = 0;
        kmx_message_box = Messages::box;
        kmx_fatal_exit = Messages::fatal;
    }
    void TearDown() override {
        deletefilestruct();
        releasebgmapraw();
        kmx_message_box = kmx_default_message_box;
        kmx_fatal_exit = kmx_default_fatal_exit;
        std::filesystem::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    int load(const SceneWriter& w, const char* name = "scene.kmx") {
        std::vector<uint8_t> b = w.bytes();
        return readmemory(b.data(), b.size(), name);
    }
    std::filesystem::path dir;
};

inline mem_object_header_s* object(int i) { return pa_get<mem_object_header_s>(&objs, i); }

}  // namespace kmx::test
