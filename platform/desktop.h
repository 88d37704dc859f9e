// desktop.h -- what the core of the layer asks of the desktop it runs on.
// Not for use outside platform/.
//
// A program links the core (kmx_platform) and exactly one desktop library,
// chosen in CMake: kmx_desktop (here SDL2 windows with FLTK dialogs and
// boxes) when it shows anything, kmx_no_desktop when it never does. Nothing
// above platform/ knows which one it got: start(Backend::Desktop) and the
// dialog calls reach it through these few entry points.
#pragma once
#include <memory>
#include <string>

#include "platform/dialog.h"
#include "platform/internal.h"
#include "platform/picture.h"

namespace kmx::plat {

class DialogView;

}  // namespace kmx::plat

// The core holds the window's picture; the desktop draws it (native).
struct kmx::plat::PictureWindow {
    std::string title;
    int width = 0, height = 0;
    Picture picture;
    int redraws = 0;
    void* native = nullptr;
};

namespace kmx::plat::desktop {

// The window backend of start(Backend::Desktop); null when the program has none.
std::unique_ptr<Driver> make_driver();

// Dialogs, message boxes shown without a started backend and picture
// windows use the desktop's widget toolkit, which needs a display: asked
// once, true when one was reached.
bool toolkit_available();
std::unique_ptr<DialogView> make_dialog_view(Dialog* d);  // the widgets, not shown yet
void run_dialog_loop(Dialog* d);                           // shows d, loops until it ended, hides it
bool open_file(Dialog* owner, const FileFilter& filter, unsigned options, std::string* path);
BoxAnswer box(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon icon);
// Opens the help file in the desktop's viewer (Windows: as text; elsewhere
// the core starts xdg-open itself).
bool open_help(const std::string& help_file);
// Shows w (setting w->native while it is open) and runs job delay_ms later.
int run_picture_window(PictureWindow* w, unsigned delay_ms, const PictureJob& job);
void picture_changed(PictureWindow* w, bool now);          // draws w->picture again (now: at once)

}  // namespace kmx::plat::desktop
