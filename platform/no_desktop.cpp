// no_desktop.cpp -- the desktop of a program that shows nothing (kmx, the
// launcher, tests without a display): no window backend, no widgets.
// start(Backend::Desktop) fails, a dialog cannot be shown and a message box
// is only written to stderr.
#include "platform/desktop.h"
#include "platform/dialog_internal.h"

namespace kmx::plat {

std::unique_ptr<Driver> desktop::make_driver() { return nullptr; }
bool desktop::toolkit_available() { return false; }
std::unique_ptr<DialogView> desktop::make_dialog_view(Dialog*) { return nullptr; }
void desktop::run_dialog_loop(Dialog*) {}
bool desktop::open_file(Dialog*, const FileFilter&, unsigned, std::string*) { return false; }
BoxAnswer desktop::box(const std::string&, const std::string&, BoxButtons, BoxIcon) { return BoxAnswer::Cancel; }
int desktop::run_picture_window(PictureWindow*, unsigned, const PictureJob&) { return -1; }
void desktop::picture_changed(PictureWindow*, bool) {}
bool desktop::open_help(const std::string&) { return false; }

}  // namespace kmx::plat

namespace kmx::plat {

void set_dialog_owner(uintptr_t) {}

}  // namespace kmx::plat
