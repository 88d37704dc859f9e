// window.h -- the installer's main window.
#pragma once
#include <string>

namespace kmx::setup {

// Opens "Kalmirax Setup", runs the installation half a second later with
// the dialogs, and returns the exit status: 0 installed, 1 cancelled or no
// display.
int run_with_window(const std::string& srcdir, const std::string& todir);

}  // namespace kmx::setup
