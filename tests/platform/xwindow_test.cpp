// x_window_exists: a stale window id is answered, not fatal.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/xwindow.h"

namespace {

TEST(XWindowGui, AWindowThatIsGoneIsReportedMissing) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const unsigned long root = DefaultRootWindow(d);
    const unsigned long gone = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XSync(d, False);
    EXPECT_TRUE(kmx::plat::x_window_exists(gone));
    XDestroyWindow(d, gone);
    XSync(d, False);
    EXPECT_TRUE(kmx::plat::x_window_exists(root));
    EXPECT_FALSE(kmx::plat::x_window_exists(gone));   // Xlib's own handler would end the test here
    EXPECT_FALSE(kmx::plat::x_window_exists(0));
    XCloseDisplay(d);
}

// A wake-up sent to a window that is already gone (SDL's timer thread racing
// the window's destruction at shutdown) must not end the program; any other
// X error still reaches the handler installed before.
TEST(XWindowGui, AWakeupToAWindowThatIsGoneIsIgnored) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    auto send_to_gone = [](bool tolerate) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) std::_Exit(3);
        const unsigned long root = DefaultRootWindow(d);
        const unsigned long gone = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(d, gone);
        XSync(d, False);
        if (tolerate) kmx::plat::x_tolerate_stale_wakeups();
        XEvent e{};
        e.type = ClientMessage;
        e.xclient.window = gone;
        e.xclient.format = 32;
        XSendEvent(d, gone, False, NoEventMask, &e);
        XSync(d, False);
        std::_Exit(0);
    };
    EXPECT_EXIT(send_to_gone(true), ::testing::ExitedWithCode(0), "");
    // Without it, Xlib's default handler ends the program with status 1.
    EXPECT_EXIT(send_to_gone(false), ::testing::ExitedWithCode(1), "");
}

}  // namespace
