// kalmirax-setup --yes as users run it on damaged distributions, over an
// existing playlist, six at once, and with an INI that is no file: it
// installs what was built or says it did not, keeps the playlist, and never
// hangs or fails for another installer's sake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/ini.h"
#include "platform/spawn.h"
#include "setup/install.h"
#include "setup/manifest.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
namespace setup = kmx::setup;
using kmx::test::TempDir;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// What each file holds expanded: long enough for real LZ compression.
std::string content(const std::string& name, int version) {
    std::string s;
    for (int i = 0; i < 300; i++) s += name + " version " + std::to_string(version) + " line " + std::to_string(i % 7) + "\n";
    return s;
}

class HostileInstall : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/mscompress")) GTEST_SKIP() << "mscompress not installed";
        make_dist(1, true);
    }

    std::string dist() const { return tmp.file("dist"); }
    std::string win() const { return tmp.file("win"); }
    std::string target() const { return tmp.file("target"); }
    std::string ini() const { return win() + "/KALMIRAX.INI"; }

    // A distribution of version v (SZDD as mscompress writes it), with or
    // without its manifest.
    void make_dist(int v, bool manifest) {
        fs::remove_all(dist());
        fs::create_directories(dist());
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        std::vector<std::string> names;
        for (const setup::DistFile& f : setup::distribution()) names.push_back(f.name);
        names.push_back("MARBLE.BMP");
        for (const std::string& n : names) {
            const std::string plain = dist() + "/" + n;
            std::ofstream(plain, std::ios::binary) << content(n, v);
            files.push_back({n, bytes_of(content(n, v))});
            if (n == "README.TXT") continue;
            kmx::test::RunOptions o;
            ASSERT_EQ(kmx::test::run_program("/usr/bin/mscompress", {plain}, o).status, 0);
            std::string packed = plain;
            packed.back() = '_';
            fs::rename(plain + "_", packed);
            fs::remove(plain);
        }
        if (manifest) std::ofstream(dist() + "/MANIFEST", std::ios::binary) << setup::manifest_text(files);
    }

    kmx::test::Run install(const std::vector<std::string>& env = {}) {
        kmx::test::RunOptions o;
        o.scratch = tmp.path();
        o.env = env;
        o.env.push_back("KALMIRAX_WINDIR=" + win());
        o.env.push_back("HOME=" + tmp.file("home"));   // its ~/.local/bin and daemon settings
        return kmx::test::run_program(kmx::test::program_path("kalmirax-setup"),
                                      {"--from", dist(), "--target", target(), "--yes"}, o);
    }

    std::string installed(const std::string& rel) const { return kmx::test::slurp(target() + "/" + rel); }

    TempDir tmp;
};

void flip(const std::string& path, size_t at) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(std::streamoff(at));
    char c = 0;
    f.get(c);
    f.seekp(std::streamoff(at));
    f.put(char(c ^ 0x5A));
}

// With a manifest, a damaged file is found before anything is replaced: the
// first installation stays exactly as it was, and "Installed OK" is never said.
TEST_F(HostileInstall, DamagedDistributionLeavesTheOldInstall) {
    kmx::test::Run first = install();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(installed("kalmirax"), content("kalmirax", 1));
    make_dist(2, true);
    const std::string program = dist() + "/kalmira_";
    const size_t size = fs::file_size(program);
    struct Damage {
        std::string name;
        std::function<void()> apply;
    };
    std::vector<Damage> damages = {
        {"empty program", [&] { fs::resize_file(program, 0); }},
        {"signature byte", [&] { flip(program, 2); }},
    };
    for (size_t at = 14; at < size; at += (size - 14) / 20 + 1)
        damages.push_back({"data byte " + std::to_string(at), [&, at] { flip(program, at); }});
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        make_dist(2, true);
        d.apply();
        kmx::test::Run r = install();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("Installed OK"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("kalmira_"), std::string::npos) << r.err;
        EXPECT_EQ(installed("kalmirax"), content("kalmirax", 1));
        EXPECT_EQ(installed("SAMPLES/3D.KMX"), content("3D.KMX", 1));
    }
    // A damaged manifest is said as such; nothing moves either.
    make_dist(2, true);
    flip(dist() + "/MANIFEST", 100);
    kmx::test::Run r = install();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the manifest is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(installed("kalmirax"), content("kalmirax", 1));
    // The sound version 2 installs.
    make_dist(2, true);
    r = install();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(installed("kalmirax"), content("kalmirax", 2));
}

// A hand-made distribution (no manifest) still installs, with the SZDD
// length checked as ever.
TEST_F(HostileInstall, WithoutAManifestStillInstalls) {
    make_dist(1, false);
    kmx::test::Run r = install();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(installed("kalmirax"), content("kalmirax", 1));
    fs::resize_file(dist() + "/3D.KM_", 30);
    r = install();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("3D.KM_: compressed data cut short"), std::string::npos) << r.err;
}

// Re-installing over a playlist of five keeps it and its options; only the
// folders follow the installation. Without a playlist the samples' is written.
TEST_F(HostileInstall, ReinstallKeepsThePlaylist) {
    fs::create_directories(win());
    std::string text = "[Global]\nNoOfEntries=5\nSpeed=7\nSequence=1\n[Misc]\nNormal=0\nInstallDirectory=/old\n"
                       "MapsDirectory=/old/MAPS\nBackgroundMap=/home/u/sky.bmp\n[Entries]\n";
    for (int i = 0; i < 5; i++)
        text += "EntryFN00" + std::to_string(i) + "=/home/u/s" + std::to_string(i) + ".kmx\nEntryPM00" +
                std::to_string(i) + "=3,100,100,2,0,1,0,0,0,0,0,0,0\n";
    std::ofstream(ini()) << text;
    kmx::test::Run r = install();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Keeping the playlist"), std::string::npos) << r.out;
    kmx::plat::IniSnapshot s(ini());
    EXPECT_EQ(s.get_int("Global", "NoOfEntries", 0), 5);
    EXPECT_EQ(s.get_int("Global", "Speed", 0), 7);
    EXPECT_EQ(s.get_int("Global", "Sequence", 0), 1);
    EXPECT_EQ(s.get_int("Misc", "Normal", 1), 0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(s.get_string("Entries", "EntryFN00" + std::to_string(i), ""), "/home/u/s" + std::to_string(i) + ".kmx");
    EXPECT_EQ(s.get_string("Misc", "InstallDirectory", ""), target());
    EXPECT_EQ(s.get_string("Misc", "MapsDirectory", ""), target() + "/MAPS");
    EXPECT_EQ(s.get_string("Misc", "BackgroundMap", ""), "/home/u/sky.bmp");   // the user's own

    fs::remove(ini());
    r = install();
    ASSERT_EQ(r.status, 0) << r.err;
    kmx::plat::IniSnapshot fresh(ini());
    EXPECT_EQ(fresh.get_int("Global", "NoOfEntries", 0), 3);
    EXPECT_EQ(fresh.get_string("Entries", "EntryFN002", ""), target() + "/SAMPLES/HEARTFG.KMX");
}

// Six installers into one new target: one at a time, all succeed, none
// fails on the folder another made; a killed writer's INI temporary goes.
TEST_F(HostileInstall, SixAtOnceIntoOneNewTarget) {
    fs::create_directories(win());
    std::ofstream(win() + "/.KALMIRAX.INI.kmx-k9dead") << "left by a kill -9";
    std::vector<pid_t> pids;
    for (int i = 0; i < 6; i++) {
        kmx::test::RunOptions o;
        o.env = {"KALMIRAX_WINDIR=" + win(), "HOME=" + tmp.file("home")};
        pids.push_back(kmx::test::start_program(kmx::test::program_path("kalmirax-setup"),
                                                {"--from", dist(), "--target", target(), "--yes"}, o,
                                                tmp.file("out" + std::to_string(i)), tmp.file("err" + std::to_string(i))));
    }
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        bool late = false;
        EXPECT_EQ(kmx::test::wait_program(pids[size_t(i)], 60, &late), 0) << kmx::test::slurp(tmp.file("err" + std::to_string(i)));
        EXPECT_EQ(kmx::test::slurp(tmp.file("err" + std::to_string(i))).find("File exists"), std::string::npos);
        EXPECT_NE(kmx::test::slurp(tmp.file("out" + std::to_string(i))).find("Installed OK"), std::string::npos);
    }
    EXPECT_EQ(installed("kalmirax"), content("kalmirax", 1));
    for (auto& e : fs::directory_iterator(target()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    EXPECT_FALSE(fs::exists(win() + "/.KALMIRAX.INI.kmx-k9dead"));
}

// An INI that is a FIFO: the installer says so and ends before it installs
// anything, never waiting on it.
TEST_F(HostileInstall, FifoIniIsRefused) {
    fs::create_directories(win());
    ASSERT_EQ(mkfifo(ini().c_str(), 0644), 0);
    kmx::test::Run r = install();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(ini() + ": it is a FIFO, not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was installed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(ini()));
    EXPECT_FALSE(fs::exists(target() + "/kalmirax"));
}

}  // namespace
