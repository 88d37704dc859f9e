// The saver program under a display with INIs and playlists that users break
// by hand or by bad luck: it never hangs, says what is wrong on one line per
// cause, still ends on a key, and plays what can be played.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/run.h"
#include "support/tempdir.h"

namespace {

using kmx::test::TempDir;

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

std::string sample(const char* name) { return std::string(KMX_BINARY_DIR) + "/data/" + name; }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int xdotool(const std::vector<std::string>& args) {
    return kmx::test::run_program("/usr/bin/xdotool", args, {.timeout_s = 10}).status;
}

// The screen's pixel (x, y) as 0xRRGGBB, through ImageMagick's import.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    int lit(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += at(x, y) != 0;
        return n;
    }
};

bool screenshot(const std::string& file, Shot& s) {
    if (kmx::test::run_program("/usr/bin/import", {"-window", "root", "-depth", "8", "ppm:" + file},
                               {.timeout_s = 20})
            .status != 0)
        return false;
    std::ifstream f(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> s.w >> s.h >> maxval;
    f.get();
    if (magic != "P6" || maxval != 255 || s.w <= 0 || s.h <= 0) return false;
    s.rgb.resize(size_t(s.w) * size_t(s.h) * 3);
    f.read(reinterpret_cast<char*>(s.rgb.data()), std::streamsize(s.rgb.size()));
    return bool(f);
}

// A saver started in its own process group, its stderr in a file.
class Saver {
public:
    Saver(const TempDir& d, const std::vector<std::string>& env = {}) : d_(d) {
        kmx::test::RunOptions o;
        o.env = env;
        o.env.push_back("KALMIRAX_WINDIR=" + d.path());
        pid_ = kmx::test::start_program(kmx::test::program_path("kalmirax"), {"/S"}, o, d.file("saver.out"),
                                        d.file("saver.err"));
    }
    ~Saver() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
    // Waits up to timeout_s for the end; then kills the group.
    bool ends(double timeout_s, int* status) {
        for (int i = 0; i < int(timeout_s * 20); i++) {
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = 0;
                *status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
                return true;
            }
            sleep_ms(50);
        }
        return false;
    }
    std::string err() const { return kmx::test::slurp(d_.file("saver.err")); }

private:
    const TempDir& d_;
    pid_t pid_ = 0;
    int status_ = 0;
};

void write_ini(const TempDir& d, const std::string& text) { std::ofstream(d.file("KALMIRAX.INI"), std::ios::binary) << text; }

// An INI that is a FIFO used to hang the saver before its window came up.
TEST(HostileGui, FifoIniNeitherHangsNorIsRead) {
    if (!have_display()) GTEST_SKIP() << "no display";
    TempDir d;
    ASSERT_EQ(mkfifo(d.file("KALMIRAX.INI").c_str(), 0644), 0);
    Saver s(d);
    sleep_ms(1500);
    ASSERT_TRUE(s.running()) << s.err();
    EXPECT_EQ(xdotool({"key", "space"}), 0);
    int status = -1;
    ASSERT_TRUE(s.ends(5, &status)) << "the saver did not end on a key: " << s.err();
    EXPECT_EQ(status, 0);
    EXPECT_NE(s.err().find(d.file("KALMIRAX.INI") + ": it is a FIFO, not a regular file"), std::string::npos)
        << s.err();
    EXPECT_EQ(kmx::test::count_lines(s.err()), 2) << s.err();   // and the empty playlist
    EXPECT_TRUE(std::filesystem::is_fifo(d.file("KALMIRAX.INI")));
}

// A byte-order mark before the first section, a speed of 999999 and a
// negative duration: the section is read, the speed and the duration are
// held to the dialog's ranges (each named once), and the scene plays.
TEST(HostileGui, ByteOrderMarkAndHandEditedValues) {
    if (!have_display()) GTEST_SKIP() << "no display";
    if (access(sample("TORUSF.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "samples not built";
    TempDir d;
    write_ini(d, "\xEF\xBB\xBF[Global]\r\nNoOfEntries=1\r\nSpeed=999999\r\n[Entries]\r\nEntryFN000=" +
                     sample("TORUSF.KMX") + "\r\nEntryPM000=3,320,200,-5,1,1,0,0,0,0,0,0,0\r\n");
    Saver s(d);
    sleep_ms(2500);
    ASSERT_TRUE(s.running()) << s.err();
    Shot shot;
    ASSERT_TRUE(screenshot(d.file("screen.ppm"), shot));
    EXPECT_EQ(xdotool({"key", "space"}), 0);
    int status = -1;
    ASSERT_TRUE(s.ends(5, &status)) << s.err();
    EXPECT_EQ(status, 0);
    const std::string err = s.err();
    EXPECT_EQ(kmx::test::count_lines(err), 2) << err;
    EXPECT_NE(err.find("Speed 999999 is outside 1..18 frames per second; 18 is used"), std::string::npos) << err;
    EXPECT_NE(err.find("duration -5 -> 1"), std::string::npos) << err;
    // The 320 x 200 picture centred (mode 3) shows the scene; around it, black.
    const int x0 = (shot.w - 320) / 2, y0 = (shot.h - 200) / 2;
    EXPECT_GT(shot.lit(x0, y0, x0 + 320, y0 + 200), 320 * 200 / 2);
    EXPECT_EQ(shot.lit(0, 0, shot.w, y0), 0);
}

}  // namespace
