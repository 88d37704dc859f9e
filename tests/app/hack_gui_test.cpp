// kalmirax as a screen-saver daemon's hack, on a real X display (the ctest
// run gives it Xvfb): the end signals in every mode.
// Skipped when there is no display or no built kalmirax and samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/process.h"
#include "support/tempdir.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kmx {
namespace {

using namespace std::chrono_literals;

using test::slurp;

class HackGui : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string program = std::string(KMX_BINARY_DIR) + "/kalmirax";
    std::string scene = std::string(KMX_BINARY_DIR) + "/data/TORUSF.KMX";
    Display* dpy = nullptr;

    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d || access(program.c_str(), X_OK) != 0 || access(scene.c_str(), R_OK) != 0)
            GTEST_SKIP() << "needs DISPLAY, " << program << " and " << scene;
        dpy = XOpenDisplay(nullptr);
        if (!dpy) GTEST_SKIP() << "cannot open the display";
        std::ofstream(dir.file("KALMIRAX.INI"))
            << "[Global]\nNoOfEntries=1\nSpeed=18\n[Entries]\nEntryFN000=" << scene
            << "\nEntryPM000=3,320,200,1,1,1,0,0,0,0,0,0,0\n";
    }
    void TearDown() override {
        if (dpy) XCloseDisplay(dpy);
    }

    // A mapped window of ours, as a daemon makes one for its hack.
    ::Window host(int w, int h) {
        ::Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(w), unsigned(h), 0, 0,
                                           BlackPixel(dpy, DefaultScreen(dpy)));
        XMapWindow(dpy, win);
        XSync(dpy, False);
        return win;
    }

    pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> e{"KALMIRAX_WINDIR=" + dir.path()};
        e.insert(e.end(), env.begin(), env.end());
        return test::start_program(argv, e, dir.file("stderr.txt"));
    }
};

// SIGTERM, SIGINT and SIGHUP end the saver in its own window, in the
// daemon's window and the settings dialog, each within a second and with
// status 0; the dialog writes nothing.
TEST_F(HackGui, EndSignalsEndEveryModeAtOnce) {
    const ::Window win = host(320, 240);
    struct Mode {
        const char* name;
        std::vector<std::string> args, env;
    } modes[] = {
        {"saver", {"/S"}, {}},
        {"embedded", {"/S"}, {"XSCREENSAVER_WINDOW=" + std::to_string(win)}},
        {"settings", {}, {}},
    };
    const std::string ini_before = slurp(dir.file("KALMIRAX.INI"));
    for (const Mode& m : modes) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            pid_t pid = start(m.args, m.env);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(1200ms);          // up and drawing, or the dialog open
            int st = 0;
            ASSERT_EQ(waitpid(pid, &st, WNOHANG), 0)
                << m.name << " ended before the signal: " << slurp(dir.file("stderr.txt"));
            kill(pid, sig);
            EXPECT_EQ(test::wait_for_end(pid, 1000ms), 0) << m.name << ", " << strsignal(sig) << ": "
                                                          << slurp(dir.file("stderr.txt"));
        }
    }
    EXPECT_EQ(slurp(dir.file("KALMIRAX.INI")), ini_before);
}

// The whole picture in a window smaller than it, scaled to fit with its
// aspect: a 350 x 350 centred entry in a 320 x 240 window is drawn at
// 240 x 240 in the middle, with black beside it.
TEST_F(HackGui, WindowIdShowsTheWholePictureScaledToFit) {
    std::ofstream(dir.file("KALMIRAX.INI"))
        << "[Global]\nNoOfEntries=1\nSpeed=18\n[Entries]\nEntryFN000=" << scene
        << "\nEntryPM000=3,350,350,1,1,1,0,0,0,0,0,0,0\n";
    const ::Window win = host(320, 240);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", win);
    pid_t pid = start({"--window-id", hex, "--fps", "-visual", "default"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(1200ms);
    // The pointer and the keys over a host's window are the host's affair.
    test::wait_for_end(test::start_program({"xdotool", "mousemove", "--window", hex, "10", "10", "mousemove",
                                            "--window", hex, "200", "100", "key", "a"}), 2000ms);
    std::this_thread::sleep_for(300ms);
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "input in the host's window ended the saver";
    XImage* im = XGetImage(dpy, win, 0, 0, 320, 240, AllPlanes, ZPixmap);
    ASSERT_NE(im, nullptr);
    if (const char* shot = std::getenv("KMX_SHOT_DIR"))
        test::start_program({"import", "-window", hex, std::string(shot) + "/i17-window-id-320x240.png"});
    auto lit = [&](int x, int y) { return (XGetPixel(im, x, y) & 0xFFFFFF) != 0; };
    int left = 320, right = -1;
    for (int x = 0; x < 320; x++)
        for (int y = 0; y < 240; y++)
            if (lit(x, y)) left = std::min(left, x), right = std::max(right, x);
    XDestroyImage(im);
    kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_for_end(pid, 1000ms), 0) << slurp(dir.file("stderr.txt"));
    EXPECT_EQ(left, 40);
    EXPECT_EQ(right, 279);
}

// The random order starts from a count that differs from run to run: over
// ten starts the first entry played is not always the same one. The three
// entries are centred pictures of different widths.
TEST_F(HackGui, RandomOrderStartsDifferentlyRunToRun) {
    std::ofstream ini(dir.file("KALMIRAX.INI"));
    ini << "[Global]\nNoOfEntries=3\nSpeed=18\nSequence=0\n[Entries]\n";
    const int widths[] = {96, 160, 224};
    for (int i = 0; i < 3; i++)
        ini << "EntryFN00" << i << "=" << scene << "\nEntryPM00" << i << "=3," << widths[i] << ",120,5,1,1,0,0,0,0,0,0,0\n";
    ini.close();
    const ::Window win = host(320, 240);
    std::set<int> first;
    for (int run = 0; run < 10; run++) {
        pid_t pid = start({"-window-id", std::to_string(win)});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(700ms);
        XImage* im = XGetImage(dpy, win, 0, 0, 320, 240, AllPlanes, ZPixmap);
        ASSERT_NE(im, nullptr);
        int lit = 0;
        for (int x = 0; x < 320; x++) lit += (XGetPixel(im, x, 120) & 0xFFFFFF) != 0;
        XDestroyImage(im);
        kill(pid, SIGTERM);
        EXPECT_EQ(test::wait_for_end(pid, 1000ms), 0);
        // The entry whose width the lit run matches (a dithered pixel may be black).
        int entry = -1;
        for (int i = 0; i < 3; i++)
            if (lit > widths[i] - 8 && lit <= widths[i]) entry = i;
        EXPECT_GE(entry, 0) << lit << " lit pixels across the middle";
        first.insert(entry);
        XClearWindow(dpy, win);
        XSync(dpy, False);
    }
    EXPECT_GE(first.size(), 2u);
}

// A host window destroyed while the saver draws in it ends the saver at
// once, with status 0 and no X error; so does SIGTERM right after.
TEST_F(HackGui, HostWindowThatGoesEndsTheSaverQuietly) {
    for (bool signal_too : {false, true}) {
        const ::Window win = host(320, 240);
        pid_t pid = start({"--root"}, {"XSCREENSAVER_WINDOW=" + std::to_string(win)});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(1200ms);
        XDestroyWindow(dpy, win);
        XSync(dpy, False);
        if (signal_too) kill(pid, SIGTERM);
        EXPECT_EQ(test::wait_for_end(pid, 1000ms), 0);
        EXPECT_EQ(slurp(dir.file("stderr.txt")), "");
    }
    // A window that never was: one line, status 1, no screen of its own.
    pid_t pid = start({"-window-id", "12345"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test::wait_for_end(pid, 2000ms), 1);
    EXPECT_EQ(slurp(dir.file("stderr.txt")), "kalmirax: cannot draw into window 12345: no such window\n");
}

}  // namespace
}  // namespace kmx
