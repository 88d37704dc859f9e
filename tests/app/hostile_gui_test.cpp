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

#include "support/ppm.h"
#include "support/run.h"
#include "support/tempdir.h"

// Last: Xlib defines names (None, Status) that clash with others.
#include <X11/Xlib.h>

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
struct Shot : kmx::test::Ppm {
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
    return kmx::test::read_ppm(file, s);
}

// A saver started in its own process group, its stderr in a file.
class Saver {
public:
    // limit_mb: an address-space limit (prlimit execs the saver: same pid).
    Saver(const TempDir& d, const std::vector<std::string>& env = {}, int limit_mb = 0) : d_(d) {
        kmx::test::RunOptions o;
        o.env = env;
        o.env.push_back("KALMIRAX_WINDIR=" + d.path());
        const std::string saver = kmx::test::program_path("kalmirax");
        if (limit_mb > 0)
            pid_ = kmx::test::start_program("/usr/bin/prlimit", {"--as=" + std::to_string(uint64_t(limit_mb) << 20), saver, "/S"},
                                            o, d.file("saver.out"), d.file("saver.err"));
        else
            pid_ = kmx::test::start_program(saver, {"/S"}, o, d.file("saver.out"), d.file("saver.err"));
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

// An INI that is a FIFO: an open that waits for a writer would hang the saver
// before its window came up.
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

// --- a missing map ---------------------------------------------------------

// The state letter of a process ('Z' a zombie), 0 when it is gone.
char proc_state(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return 0;
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

bool dead_within(pid_t pid, int ms) {
    for (int i = 0; i < ms / 50; i++) {
        char st = proc_state(pid);
        if (st == 0 || st == 'Z') return true;
        sleep_ms(50);
    }
    return false;
}

// The children of pid, from /proc.
std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> out;
    for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream f(e.path() / "children");
        pid_t c;
        while (f >> c) out.push_back(c);
    }
    return out;
}

std::string root_window() {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return "";
    std::string id = std::to_string(DefaultRootWindow(x));
    XCloseDisplay(x);
    return id;
}

// 3D.KMX in a folder of its own, without its map; the INI's maps folder
// does not hold it either.
void missing_map_playlist(const TempDir& d, bool with_map, const std::string& background) {
    std::filesystem::copy_file(sample("3D.KMX"), d.file("3D.KMX"));
    if (with_map) std::filesystem::copy_file(sample("MARBLE.BMP"), d.file("MARBLE.BMP"));
    write_ini(d, "[Global]\nNoOfEntries=1\n[Entries]\nEntryFN000=" + d.file("3D.KMX") +
                     "\nEntryPM000=3,320,200,1,1,1,0,0,0,0,0,0,0\n[Misc]\nMapsDirectory=" + d.file("nowhere") +
                     "\nBackgroundMap=" + background + "\n");
}

// Full screen: the "Map Not Found(2)" box is up, in a child process of the
// saver, but it blocks nothing: a key, SIGTERM or SIGINT ends the saver with
// the box, and a kill -9 of the saver takes the box with it.
TEST(HostileGui, MapNotFoundBoxNeverBlocksTheEnd) {
    if (!have_display()) GTEST_SKIP() << "no display";
    if (access(sample("3D.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "samples not built";
    TempDir d;
    missing_map_playlist(d, false, d.file("BGROUND.BMP"));
    struct Ending {
        const char* name;
        int signal;                     // 0: a key
    };
    for (const Ending& how : {Ending{"key", 0}, Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT},
                              Ending{"SIGKILL", SIGKILL}}) {
        SCOPED_TRACE(how.name);
        Saver s(d);
        sleep_ms(2000);
        ASSERT_TRUE(s.running()) << s.err();
        std::vector<pid_t> box = children(s.pid());
        ASSERT_EQ(box.size(), 1u) << "the box lives in one child";
        if (how.signal == 0) {
            Shot shot;
            ASSERT_TRUE(screenshot(d.file("box.ppm"), shot));
            EXPECT_GT(shot.lit(0, 0, shot.w, shot.h), 1000) << "no box on the black screen";
            EXPECT_EQ(xdotool({"key", "space"}), 0);
        } else {
            kill(s.pid(), how.signal);
        }
        if (how.signal != SIGKILL) {
            int status = -1;
            ASSERT_TRUE(s.ends(5, &status)) << s.err();
            EXPECT_EQ(status, 0);
        }
        EXPECT_TRUE(dead_within(box[0], 3000)) << "the box outlived the saver";
        EXPECT_NE(s.err().find("Map Not Found(2): File MARBLE.BMP not found"), std::string::npos) << s.err();
    }
}

// In a daemon's window no box can reach the user: one line on stderr, no
// child, and the entry plays black; SIGTERM ends the saver as ever.
TEST(HostileGui, MapNotFoundEmbeddedIsOneLineAndBlack) {
    if (!have_display()) GTEST_SKIP() << "no display";
    if (access(sample("3D.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "samples not built";
    TempDir d;
    missing_map_playlist(d, false, d.file("BGROUND.BMP"));
    Saver s(d, {"XSCREENSAVER_WINDOW=" + root_window()});
    sleep_ms(2000);
    ASSERT_TRUE(s.running()) << s.err();
    EXPECT_TRUE(children(s.pid()).empty());
    Shot shot;
    ASSERT_TRUE(screenshot(d.file("screen.ppm"), shot));
    EXPECT_EQ(shot.lit(0, 0, shot.w, shot.h), 0);
    kill(s.pid(), SIGTERM);
    int status = -1;
    ASSERT_TRUE(s.ends(5, &status)) << s.err();
    EXPECT_EQ(status, 0);
    const std::string err = s.err();
    EXPECT_EQ(kmx::test::count_lines(err), 1) << err;
    EXPECT_NE(err.find("File MARBLE.BMP not found; nothing is drawn until the next scene"), std::string::npos) << err;
}

// A reflective scene whose background is missing, embedded: one line, and
// the scene plays without its reflection.
TEST(HostileGui, MissingBackgroundEmbeddedPlaysOn) {
    if (!have_display()) GTEST_SKIP() << "no display";
    if (access(sample("3D.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "samples not built";
    TempDir d;
    missing_map_playlist(d, true, d.file("nowhere/BGROUND.BMP"));
    Saver s(d, {"XSCREENSAVER_WINDOW=" + root_window()});
    sleep_ms(2500);
    ASSERT_TRUE(s.running()) << s.err();
    EXPECT_TRUE(children(s.pid()).empty());
    Shot shot;
    ASSERT_TRUE(screenshot(d.file("screen.ppm"), shot));
    kill(s.pid(), SIGTERM);
    int status = -1;
    ASSERT_TRUE(s.ends(5, &status)) << s.err();
    const std::string err = s.err();
    EXPECT_EQ(kmx::test::count_lines(err), 1) << err;
    EXPECT_NE(err.find("Map Not Found: File " + d.file("nowhere/BGROUND.BMP") + " not found"), std::string::npos)
        << err;
    const int x0 = (shot.w - 320) / 2, y0 = (shot.h - 200) / 2;
    EXPECT_GT(shot.lit(x0, y0, x0 + 320, y0 + 200), 320 * 200 / 4);
}

// --- sizes bounded ---------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr int kLimitMb = 0;             // the sanitizer's shadow needs the address space
#else
constexpr int kLimitMb = 3000;
#endif

// An entry naming a 6 GB sparse file and a device as the background, under
// a 3 GB address space: each is one line, the next entry plays, a key ends.
TEST(HostileGui, HugeSceneAndDeviceBackgroundAreOneLineEach) {
    if (!have_display()) GTEST_SKIP() << "no display";
    if (access(sample("3D.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "samples not built";
    TempDir d;
    const std::string big = d.file("big.kmx");
    std::ofstream(big).close();
    std::filesystem::resize_file(big, uint64_t(6) << 30);
    write_ini(d, "[Global]\nNoOfEntries=2\nSequence=1\n[Entries]\nEntryFN000=" + big +
                     "\nEntryPM000=3,320,200,1,1,1,0,0,0,0,0,0,0\nEntryFN001=" + sample("3D.KMX") +
                     "\nEntryPM001=3,320,200,1,1,1,0,0,0,0,0,0,0\n[Misc]\nMapsDirectory=" + sample("") +
                     "\nBackgroundMap=/dev/zero\n");
    Saver s(d, {}, kLimitMb);
    sleep_ms(2000);
    ASSERT_TRUE(s.running()) << s.err();
    EXPECT_EQ(xdotool({"key", "space"}), 0);
    int status = -1;
    ASSERT_TRUE(s.ends(5, &status)) << s.err();
    EXPECT_EQ(status, 0);
    const std::string err = s.err();
    EXPECT_EQ(kmx::test::count_lines(err), 1) << err;
    EXPECT_NE(err.find(big + ": file too large (6144 MB; at most 512 MB are read)"), std::string::npos) << err;

    // The reflective 3D.KMX first, in a daemon's window: the device is no
    // background, and the scene plays without its reflection.
    write_ini(d, "[Global]\nNoOfEntries=1\n[Entries]\nEntryFN000=" + sample("3D.KMX") +
                     "\nEntryPM000=3,320,200,1,1,1,0,0,0,0,0,0,0\n[Misc]\nBackgroundMap=/dev/zero\n");
    Saver t(d, {"XSCREENSAVER_WINDOW=" + root_window()}, kLimitMb);
    sleep_ms(2000);
    ASSERT_TRUE(t.running()) << t.err();
    kill(t.pid(), SIGTERM);
    ASSERT_TRUE(t.ends(5, &status)) << t.err();
    EXPECT_EQ(kmx::test::count_lines(t.err()), 1) << t.err();
    EXPECT_NE(t.err().find("Map Not Found: File /dev/zero not found"), std::string::npos) << t.err();
}

}  // namespace
