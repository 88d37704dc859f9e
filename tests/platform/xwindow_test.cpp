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

}  // namespace
