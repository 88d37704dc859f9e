// window.cpp -- "Kalmirax Setup": the installer's main window, a picture
// window of the platform showing the blue bands and the progress box.
#include "setup/window.h"

#include <cstdio>

#include "platform/picture.h"
#include "setup/install.h"

namespace kmx::setup {

namespace {

class SetupWindow final : public SetupScreen {
public:
    explicit SetupWindow(plat::PictureWindow* w) : w_(w) {}

    void set_progress(int step) override { plat::show_picture(w_, window_picture(step)); }
    void redraw() override { plat::redraw_picture(w_); }

private:
    plat::PictureWindow* w_;
};

}  // namespace

int run_with_window(const std::string& srcdir, const std::string& todir) {
    const int shown = plat::run_picture_window(
        "Kalmirax Setup", kWindowWidth, kWindowHeight, window_picture(-1), 500, [&](plat::PictureWindow* w) {
            SetupWindow window(w);
            DialogUi ui(&window);
            Installer installer(&ui);
            installer.srcdir = srcdir;
            installer.todir = todir;
            return installer.run() ? 1 : 0;
        });
    if (shown < 0) {
        std::fprintf(stderr, "kalmirax-setup: cannot open the display (for an installation without "
                             "one: kalmirax-setup --target DIR --yes)\n");
        return 1;
    }
    return shown == 1 ? 0 : 1;
}

}  // namespace kmx::setup
