// picture.cpp -- the installer's main window: 240 blue bands and the
// progress box.
#include "setup/install.h"

namespace kmx::setup {

std::vector<Fill> window_fills(int step) {
    std::vector<Fill> f;
    for (int i = 0; i < 240; i++) f.push_back({0, 2 * i, kWindowWidth, 2 * i + 2, 0, 0, (unsigned char)(255 - i)});
    if (step >= 0) {
        f.push_back({kBoxX, kBoxY, kBoxX + kBoxW, kBoxY + kBoxH, 255, 255, 255});
        // trunc(step / 45 x 195) is the bar's right edge inside the box; below
        // step 3 it lies left of the bar's start and nothing is filled.
        const int right = int(double(step) / kProgressSteps * 195);
        if (right > 12) f.push_back({kBoxX + 12, kBoxY + 30, kBoxX + right, kBoxY + 60, 0, 0, 255});
    }
    return f;
}

plat::Picture window_picture(int step) {
    plat::Picture p;
    p.fills = window_fills(step);
    // The progress box is an edit control's sunken white field.
    if (step >= 0) p.frames.push_back({kBoxX, kBoxY, kBoxW, kBoxH, "Install Progress", kBoxX + 50, kBoxY + 5});
    return p;
}

}  // namespace kmx::setup
