// The real SDL path under a display (scripts/test runs these under Xvfb):
// the saver's full-screen window shows the frame unscaled at its place on
// black, bottom-up, with the cursor hidden; the program ends on a key.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/playlist.h"
#include "dib/framebuf.h"
#include "platform/platform.h"
#include "support/ppm.h"
#include "support/tempdir.h"

// Last: Xlib defines names (None, Status) that clash with ours.
#include <X11/Xlib.h>

extern char** environ;

namespace kmx {
namespace {

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

using test::Ppm;
using test::read_ppm;

// Lets the window map and repaint without handing input to the saver
// (a stray pointer event would end it, and with it this process).
void settle(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    plat::Message m;
    while (std::chrono::steady_clock::now() < until) {
        while (plat::peek_message(m))
            if (m.msg == plat::Msg::Paint) plat::dispatch(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits up to five seconds for the program to end; one that does not is
// killed, so no test leaves a saver running.
bool ends(pid_t pid, int* status) {
    for (int i = 0; i < 50; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, status, WNOHANG) != 0) return true;
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

TEST(ShellGui, SaverWindowPresentsTheFrame) {
    if (!have_display()) GTEST_SKIP() << "no display";
    test::TempDir dir;
    setenv("KALMIRAX_WINDIR", dir.path().c_str(), 1);
    app_reset();
    playlist_reset();
    ASSERT_TRUE(plat::start(plat::Backend::Desktop));
    ASSERT_TRUE(AppInit("/S"));
    int sw = 0, sh = 0;
    plat::screen_size(&sw, &sh);
    int cw = 0, ch = 0;
    plat::client_size(hwndApp, &cw, &ch);
    EXPECT_EQ(cw, sw);
    EXPECT_EQ(ch, sh);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    amode = 3;
    picw = 100;
    pich = 100;
    plat::send_message(hwndApp, plat::Msg::Size);
    ASSERT_EQ(picw, 96);
    currpx = 40;
    currpy = 30;
    for (int y = 0; y < pich; y++) std::memset(yaddar[y], y == 0 ? 255 : 249, size_t(picw));
    plat::realise_palette(hpalApp, hwndApp);
    settle(300);
    AppPaint(hwndApp, nullptr);
    settle(200);

    std::string shot = dir.file("screen.ppm");
    ASSERT_EQ(plat::run_program("/usr/bin/import", {"import", "-window", "root", "-depth", "8", "ppm:" + shot}), 0);
    Ppm p;
    ASSERT_TRUE(read_ppm(shot, p));
    ASSERT_EQ(p.w, sw);
    ASSERT_EQ(p.h, sh);
    EXPECT_EQ(p.at(40, 30 + 99), 0xFFFFFFu) << "buffer row 0 is the picture's bottom row";
    EXPECT_EQ(p.at(40 + 95, 30 + 99), 0xFFFFFFu);
    EXPECT_EQ(p.at(40, 30), 0xFF0000u);
    EXPECT_EQ(p.at(40 + 95, 30 + 98), 0xFF0000u);
    EXPECT_EQ(p.at(39, 30), 0u);
    EXPECT_EQ(p.at(40 + 96, 60), 0u);
    EXPECT_EQ(p.at(40, 30 + 100), 0u);
    EXPECT_EQ(p.at(sw - 1, sh - 1), 0u);
    plat::shutdown();
    hdcImage = nullptr;
    hpalApp = nullptr;
    app_release_transa();
    unsetenv("KALMIRAX_WINDIR");
}

TEST(ShellGui, SaverProgramEndsOnAKeyOnly) {
    if (!have_display()) GTEST_SKIP() << "no display";
    std::string program = std::string(KMX_BINARY_DIR) + "/kalmirax";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kalmirax is not built";
    test::TempDir dir;
    setenv("KALMIRAX_WINDIR", dir.path().c_str(), 1);
    const char* argv[] = {program.c_str(), "/S", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    unsetenv("KALMIRAX_WINDIR");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the saver ended before any input";
    // Alt with a key, the system key F10 and the middle button do not end
    // it; a plain key does.
    EXPECT_EQ(plat::run_program("/usr/bin/xdotool", {"xdotool", "key", "alt+x"}), 0);
    EXPECT_EQ(plat::run_program("/usr/bin/xdotool", {"xdotool", "key", "F10"}), 0);
    EXPECT_EQ(plat::run_program("/usr/bin/xdotool", {"xdotool", "click", "2"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "Alt+X, F10 or the middle button ended the saver";
    EXPECT_EQ(plat::run_program("/usr/bin/xdotool", {"xdotool", "key", "space"}), 0);
    if (!ends(pid, &status)) FAIL() << "the saver did not end on a key";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Under a screen-saver daemon the saver draws into the window named by
// XSCREENSAVER_WINDOW (here the root window) and ends on SIGTERM.
TEST(ShellGui, DrawsIntoTheDaemonsWindow) {
    if (!have_display()) GTEST_SKIP() << "no display";
    std::string program = std::string(KMX_BINARY_DIR) + "/kalmirax";
    std::string scene = std::string(KMX_BINARY_DIR) + "/data/TORUSF.KMX";
    if (access(program.c_str(), X_OK) != 0 || access(scene.c_str(), R_OK) != 0)
        GTEST_SKIP() << "kalmirax or the sample scenes are not built";
    test::TempDir dir;
    std::ofstream(dir.file("KALMIRAX.INI")) << "[Global]\nNoOfEntries=1\nSpeed=10\n[Entries]\nEntryFN000="
                                            << scene << "\nEntryPM000=3,320,200,1,1,1,0,0,0,0,0,0,0\n";
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    std::string root = std::to_string(DefaultRootWindow(x));
    XCloseDisplay(x);
    std::string env_windir = "KALMIRAX_WINDIR=" + dir.path(), env_xss = "XSCREENSAVER_WINDOW=" + root;
    std::vector<char*> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back(env_windir.data());
    env.push_back(env_xss.data());
    env.push_back(nullptr);
    const char* argv[] = {program.c_str(), "/S", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), env.data()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    std::string shot = dir.file("screen.ppm");
    EXPECT_EQ(plat::run_program("/usr/bin/import", {"import", "-window", "root", "-depth", "8", "ppm:" + shot}), 0);
    kill(pid, SIGTERM);
    int status = 0;
    if (!ends(pid, &status)) FAIL() << "the saver did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Ppm p;
    ASSERT_TRUE(read_ppm(shot, p));
    // The 320 x 200 picture, centred, shows the scene's background; around it, black.
    int x0 = (p.w - 320) / 2, y0 = (p.h - 200) / 2;
    EXPECT_NE(p.at(x0 + 2, y0 + 2), 0u);
    EXPECT_NE(p.at(x0 + 317, y0 + 197), 0u);
    EXPECT_EQ(p.at(x0 - 1, y0 + 2), 0u);
    EXPECT_EQ(p.at(x0 + 2, y0 + 200), 0u);
    EXPECT_EQ(p.at(0, 0), 0u);
}

}  // namespace
}  // namespace kmx
