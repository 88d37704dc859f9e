// box_child.h -- a message box shown by a child process (see box_child.cpp),
// for a backend that must keep its own loop running while the box is up.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/msgbox.h"

namespace kmx::plat {

// The buttons of a box, left to right, the first the default: their labels,
// and the answer of button index hit (one that does not exist is the last:
// a box closed without a button is answered as its Escape button).
std::vector<std::string> box_labels(BoxButtons buttons);
BoxAnswer box_answer(BoxButtons buttons, int hit);

class BoxChild {
public:
    BoxChild() = default;
    BoxChild(const BoxChild&) = delete;
    BoxChild& operator=(const BoxChild&) = delete;
    ~BoxChild();                        // cancels a box still up

    // When FLTK's display is open in this process already (a dialog is up:
    // settings mode, the installer), the box is shown here, modal over the
    // dialogs, and *hit is the button pressed; false otherwise.
    static bool show_here(const std::string& text, const std::string& caption,
                          const std::vector<std::string>& labels, BoxIcon icon, int* hit);

    // Shows the box with the button labels, left to right. False when no
    // child could be started (the caller shows the box itself).
    bool start(const std::string& text, const std::string& caption, const std::vector<std::string>& labels,
               BoxIcon icon);
    // True once the box is gone: *index is the button pressed, -1 when the
    // box ended without one (no display, closed by the desktop). Never waits.
    bool answered(int* index);
    // Takes the box away at once; nothing of it is left running.
    void cancel();
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }

private:
    void reap();
    pid_t pid_ = 0;
    int fd_ = -1;
};

}  // namespace kmx::plat
