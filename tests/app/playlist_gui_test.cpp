// The saver on a real X display (the ctest run gives it Xvfb): the program
// itself is started, looked at through Xlib and driven with xdotool.
// Skipped when there is no display, no kalmirax program or no xdotool.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scene/writer.h"
#include "support/tempdir.h"
#include "tools/render_scenes.h"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Starts the built saver as a child process on a real display, feeds it synthetic input and judges
// it by its windows, screen pixels, cursor and exit status. The fixture skips the test unless
// display, program and tools are all there, then writes a one-scene playlist into a temporary
// folder that start() hands to the child. A test calls start() and waits for the full-screen
// window before it sends input or looks at pixels. The child's pid is shared state: wait_end()
// reaps it once and yields its exit status, and TearDown ends a child that still runs.
extern char** environ;

namespace kmx {
namespace {

using namespace std::chrono_literals;

// Xlib and XFixes, looked up at run time: the test binary does not link
// against X, and a machine without it simply skips these tests.
struct X {
    // The two handles stay above the function pointers: members are initialised in declaration
    // order, and each lookup below reads a handle.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW);
    void* xfixes = dlopen("libXfixes.so.3", RTLD_NOW);
    template <class F>
    F get(void* lib, const char* name) {
        // A library that did not load gives a null pointer here instead of a failure, so ok() is
        // the one check needed before any call.
        return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    }
    // decltype takes only the type from the header; the function is not referenced, so the linker
    // needs no X library.
    decltype(&XOpenDisplay) open = get<decltype(&XOpenDisplay)>(xlib, "XOpenDisplay");
    decltype(&XCloseDisplay) close = get<decltype(&XCloseDisplay)>(xlib, "XCloseDisplay");
    decltype(&XDefaultRootWindow) root = get<decltype(&XDefaultRootWindow)>(xlib, "XDefaultRootWindow");
    decltype(&XGetWindowAttributes) attributes =
        get<decltype(&XGetWindowAttributes)>(xlib, "XGetWindowAttributes");
    decltype(&XQueryTree) tree = get<decltype(&XQueryTree)>(xlib, "XQueryTree");
    decltype(&XGetImage) image = get<decltype(&XGetImage)>(xlib, "XGetImage");
    decltype(&XFree) free = get<decltype(&XFree)>(xlib, "XFree");
    decltype(&XFixesGetCursorImage) cursor =
        get<decltype(&XFixesGetCursorImage)>(xfixes, "XFixesGetCursorImage");
    bool ok() const { return open && close && root && attributes && tree && image && free && cursor; }
};

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    // With "/usr/bin:/bin" the pieces start at 0 and 9; start then becomes 14, past the size of
    // 13, and the loop ends.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    // The extra variables go first, so a lookup that takes the first match finds them before an
    // inherited one of the same name.
    std::vector<std::string> env(extra_env);
    for (char** e = environ; *e; e++) env.push_back(*e);
    // These arrays only borrow the strings' storage, so env must be complete before the pointers
    // are taken; both end in the null that posix_spawnp requires.
    std::vector<char*> a, en;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) en.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    en.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), en.data()) != 0) return -1;
    return pid;
}

// Returns once the command has finished, so successive xdotool inputs are sent in order. Its exit
// status is dropped: a failed command shows only in what the saver does next.
void run(const std::vector<std::string>& argv) {
    pid_t pid = spawn(argv, {});
    int st = 0;
    if (pid > 0) waitpid(pid, &st, 0);
}

// Waits up to limit for the child to end; its exit status, or -1.
int wait_end(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    // The body runs before the clock is checked, so a limit of 0 ms is a single poll, as TearDown
    // uses it.
    do {
        int st = 0;
        // A child killed by a signal gives 128, which fails a test that expects 0 and still
        // differs from the -1 of a running one.
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return -1;
}

class SaverGui : public ::testing::Test {
protected:
    X x;
    Display* dpy = nullptr;
    test::TempDir dir;
    pid_t child = -1;
    int screen_w = 0, screen_h = 0;

    void SetUp() override {
        const std::string program = std::string(KMX_BINARY_DIR) + "/kalmirax";
        if (!std::getenv("DISPLAY") || access(program.c_str(), X_OK) != 0 || !on_path("xdotool") || !x.ok())
            GTEST_SKIP() << "needs DISPLAY, " << program << ", xdotool and libX11/libXfixes";
        // A skip from here on still runs TearDown, which is why dpy and child start at values it
        // can recognise as unset.
        dpy = x.open(nullptr);
        if (!dpy) GTEST_SKIP() << "cannot open the display";
        XWindowAttributes ra;
        x.attributes(dpy, x.root(dpy), &ra);
        screen_w = ra.width, screen_h = ra.height;

        SceneWriter s;
        s.add(test::material(1, 220, 120, 40));
        s.add(test::box(1, 1, -1, -1, -1, 1, 1, 1));
        s.add(test::instance(1, {1}));
        s.add(test::camera(4.0f, -5.5f, 3.5f));
        s.add(test::light(0.9f, -1.1f));
        s.add(test::settings(0, 30, 40, 200));
        ASSERT_TRUE(s.save(dir.file("cube.kmx")));
        // The temporary stream closes at the end of this statement, so the INI is complete on disk
        // before start() runs.
        std::ofstream(dir.file("KALMIRAX.INI"))
            << "[Global]\nNoOfEntries=1\nSpeed=18\n[Entries]\nEntryFN000=" << dir.file("cube.kmx")
            << "\nEntryPM000=2,160,120,1,0,1,0,0,10,0,270,10,45\n";
    }
    void TearDown() override {
        if (child > 0 && wait_end(child, 0ms) < 0) {
            kill(child, SIGTERM);
            wait_end(child, 2000ms);
        }
        if (dpy) x.close(dpy);
    }

    void start() {
        child = spawn({std::string(KMX_BINARY_DIR) + "/kalmirax", "/S"},
                      {"KALMIRAX_WINDIR=" + dir.path()});
        ASSERT_GT(child, 0);
    }
    // A mapped top-level window covering the screen, within 10 s.
    bool full_screen_window() {
        // 200 rounds of 50 ms. Positions are relative to the root, so (0, 0) with the exact screen
        // size means the whole screen is covered.
        for (int i = 0; i < 200; i++) {
            Window root_return, parent, *kids = nullptr;
            unsigned n = 0;
            if (x.tree(dpy, x.root(dpy), &root_return, &parent, &kids, &n)) {
                bool found = false;
                for (unsigned k = 0; k < n && !found; k++) {
                    XWindowAttributes a;
                    if (x.attributes(dpy, kids[k], &a) && a.map_state == IsViewable && a.x == 0 &&
                        a.y == 0 && a.width == screen_w && a.height == screen_h)
                        found = true;
                }
                // The list belongs to the caller and is freed in each round, before the return; it
                // is null when the root has no children.
                if (kids) x.free(kids);
                if (found) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::vector<char> screenshot() {
        // The root's image includes the windows on top of it but not the cursor, so two shots
        // cannot differ through the pointer alone.
        XImage* im = x.image(dpy, x.root(dpy), 0, 0, unsigned(screen_w), unsigned(screen_h), AllPlanes, ZPixmap);
        if (!im) return {};
        // Copies raw rows with their padding, which is enough to compare two shots of one screen;
        // destroy_image then frees the pixels too.
        std::vector<char> v(im->data, im->data + size_t(im->bytes_per_line) * size_t(im->height));
        im->f.destroy_image(im);
        return v;
    }
    bool cursor_hidden() {
        XFixesCursorImage* c = x.cursor(dpy);
        // No cursor image counts as not hidden, so a failed query cannot pass the test.
        if (!c) return false;
        bool hidden = true;
        // Pixels are ARGB: 0xFF000000 >> 24 is 255, an opaque black that still counts as visible.
        for (size_t i = 0; i < size_t(c->width) * c->height; i++)
            if (c->pixels[i] >> 24) hidden = false;     // any pixel not fully transparent
        x.free(c);
        return hidden;
    }
};

TEST_F(SaverGui, FullScreenMovingPictureEndsOnAKey) {
    start();
    ASSERT_TRUE(full_screen_window());
    std::this_thread::sleep_for(1000ms);            // the first switch and a few frames
    EXPECT_TRUE(cursor_hidden());
    std::vector<char> a = screenshot();
    std::this_thread::sleep_for(500ms);
    std::vector<char> b = screenshot();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "the picture does not move";
    // Fails when all bytes are zero, and also for an empty second shot, where both sides are 0.
    EXPECT_NE(std::count(b.begin(), b.end(), 0), std::ptrdiff_t(b.size())) << "nothing drawn";

    run({"xdotool", "key", "alt+x"});               // a key with Alt does not end it
    run({"xdotool", "click", "2"});                 // nor does the middle button
    // Here -1 is the wanted result: the child outlived both inputs and is still there for the
    // space key.
    EXPECT_EQ(wait_end(child, 700ms), -1) << "ended without a plain key";
    run({"xdotool", "key", "space"});
    EXPECT_EQ(wait_end(child, 5000ms), 0);
}

TEST_F(SaverGui, EndsOnAMouseMoveAfterTheGrace) {
    start();
    ASSERT_TRUE(full_screen_window());
    EXPECT_EQ(wait_end(child, 1000ms), -1) << "ended with no input";
    int status = -1;
    // Each step goes to a new position, (40, 30), (90, 70) up to (290, 230), so the pointer really
    // moves. The loop stops at the first status, because a reaped child yields it only once; after
    // six moves without an end, status stays -1 and the check fails.
    for (int i = 0; i < 6 && status < 0; i++) {
        run({"xdotool", "mousemove", std::to_string(40 + 50 * i), std::to_string(30 + 40 * i)});
        status = wait_end(child, 300ms);
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kmx
