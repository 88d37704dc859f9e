// saver_run.h -- saver mode on the headless backend for the benchmarks: a
// private INI of the given entries, the frame timer moved on by hand.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/playlist.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "scene/model.h"
#include "../tests/support/tempdir.h"

namespace kmx::bench {

constexpr int kFps = 18;
constexpr uint32_t kTickMs = 1000 / kFps;   // the shell's own interval: 55 ms

inline std::string datadir() { return std::string(KMX_BINARY_DIR) + "/data/"; }

// The saver started on the headless backend from an INI of its own.
class Saver {
public:
    Saver(const std::string& entries, int noent, int screen_w, int screen_h) {
        setenv("KALMIRAX_WINDIR", dir_.path().c_str(), 1);
        std::ofstream(dir_.file("KALMIRAX.INI"))
            << "[Global]\nNoOfEntries=" << noent << "\nSpeed=" << kFps << "\nSequence=1\n"
            << "[Entries]\n" << entries << "[Misc]\nNormal=1\nInstallDirectory=" << datadir()
            << "\nMapsDirectory=" << datadir() << "\nBackgroundMap=" << datadir() << "BGROUND.BMP\n";
        app_reset();
        playlist_reset();
        ok_ = plat::start(plat::Backend::Headless);
        if (!ok_) return;
        plat::testing::set_screen_size(screen_w, screen_h);
        plat::testing::set_tick(1000);
        ok_ = AppInit("/S");
    }
    ~Saver() {
        plat::shutdown();
        hdcImage = nullptr;
        hpalApp = nullptr;
        app_release_transa();
        deletefilestruct();
        unsetenv("KALMIRAX_WINDIR");
    }
    bool ok() const { return ok_ && !plat::testing::process_ended(); }
    // One tick of the frame timer. True when it was a frame (no switch).
    bool tick() {
        uint32_t last = LastTime;
        plat::testing::advance_tick(kTickMs);
        plat::testing::pump();
        return LastTime == last && !ftan;
    }

private:
    test::TempDir dir_;
    bool ok_ = false;
};

inline std::string entryline(int i, const std::string& scene, const std::string& pm) {
    char key[16];
    std::snprintf(key, sizeof key, "%03d", i);
    return std::string("EntryFN") + key + "=" + datadir() + scene + ".KMX\nEntryPM" + key + "=" + pm + "\n";
}

}  // namespace kmx::bench
