// window.h -- the installer's main window on the desktop (FLTK).
#pragma once
#include <string>

namespace kmx::setup {

// Opens "Kalmirax Setup", runs the installation half a second later (as the
// old window's first timer message did) with the dialogs, and returns the
// exit status: 0 installed, 1 cancelled or no display.
int run_with_window(const std::string& srcdir, const std::string& todir);

}  // namespace kmx::setup
