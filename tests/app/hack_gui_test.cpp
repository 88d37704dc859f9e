// kalmirax as a screen-saver daemon's hack, on a real X display (the ctest
// run gives it Xvfb): the end signals in every mode.
// Skipped when there is no display or no built kalmirax and samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/tempdir.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include <X11/Xlib.h>

namespace kmx {
namespace {

using namespace std::chrono_literals;

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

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

}  // namespace
}  // namespace kmx
