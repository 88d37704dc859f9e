// box_child.cpp -- a message box in a process of its own, so the program
// that asked for it keeps reading its input and its signals while the box
// is up, and can take the box away when it has to end.
//
// The child is forked from the program: it opens a display connection of
// its own (never touching the parent's), shows the box with FLTK and writes
// the index of the button pressed to a pipe. It dies with the parent (a
// kill -9 of the program leaves no box behind), and it never runs the
// parent's exit handlers.
#include "platform/box_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>

namespace kmx::plat {

namespace {

int child_io_error(Display*) { _exit(3); }
void child_fatal(const char*, ...) { _exit(3); }

// The box, modal, with FLTK's display open in this process; the index of
// the button pressed.
int fltk_choice(const std::string& text, const std::string& caption, const std::vector<std::string>& labels,
                BoxIcon icon) {
    fl_message_title(caption.c_str());
    fl_message_icon()->label(icon == BoxIcon::Stop ? "X" : icon == BoxIcon::Warning ? "!" : "i");
    // fl_choice puts its first button at the right (Escape) and makes the
    // second the default (Return); ours read left to right, the first the default.
    int hit = 0;
    const char* t = text.c_str();
    switch (labels.size()) {
    case 1: fl_choice("%s", nullptr, labels[0].c_str(), nullptr, t); break;   // Return presses it
    case 2: hit = fl_choice("%s", labels[1].c_str(), labels[0].c_str(), nullptr, t) == 1 ? 0 : 1; break;
    default: {
        int c = fl_choice("%s", labels[2].c_str(), labels[1].c_str(), labels[0].c_str(), t);
        hit = c == 2 ? 0 : c == 1 ? 1 : 2;
        break;
    }
    }
    return hit;
}

[[noreturn]] void run_child(int out, pid_t parent, const std::string& text, const std::string& caption,
                            const std::vector<std::string>& labels, BoxIcon icon) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);          // the parent ended before the line above
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, SIG_DFL);
    XSetIOErrorHandler(child_io_error);
    Fl::fatal = child_fatal;
    Display* x = XOpenDisplay(nullptr);
    if (!x) _exit(2);
    fl_open_display(x);
    Fl::scheme("gtk+");
    int hit = fltk_choice(text, caption, labels, icon);
    ssize_t n;
    do n = write(out, &hit, sizeof hit);
    while (n < 0 && errno == EINTR);
    _exit(0);
}

}  // namespace

std::vector<std::string> box_labels(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok: return {"OK"};
    case BoxButtons::OkCancel: return {"OK", "Cancel"};
    case BoxButtons::YesNo: return {"Yes", "No"};
    case BoxButtons::YesNoCancel: return {"Yes", "No", "Cancel"};
    }
    return {"OK"};
}

BoxAnswer box_answer(BoxButtons buttons, int hit) {
    static const BoxAnswer ok[] = {BoxAnswer::Ok}, ok_cancel[] = {BoxAnswer::Ok, BoxAnswer::Cancel},
                           yes_no[] = {BoxAnswer::Yes, BoxAnswer::No},
                           yes_no_cancel[] = {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Cancel};
    const BoxAnswer* a = ok;
    int n = 1;
    switch (buttons) {
    case BoxButtons::Ok: break;
    case BoxButtons::OkCancel: a = ok_cancel, n = 2; break;
    case BoxButtons::YesNo: a = yes_no, n = 2; break;
    case BoxButtons::YesNoCancel: a = yes_no_cancel, n = 3; break;
    }
    return a[hit >= 0 && hit < n ? hit : n - 1];
}

bool BoxChild::show_here(const std::string& text, const std::string& caption,
                         const std::vector<std::string>& labels, BoxIcon icon, int* hit) {
    if (!fl_display) return false;
    *hit = fltk_choice(text, caption, labels, icon);
    return true;
}

bool BoxChild::start(const std::string& text, const std::string& caption,
                     const std::vector<std::string>& labels, BoxIcon icon) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(fds[0]);
        close(fds[1]);
        pid_ = 0;
        return false;
    }
    if (pid_ == 0) {
        close(fds[0]);
        run_child(fds[1], parent, text, caption, labels, icon);
    }
    close(fds[1]);
    fd_ = fds[0];
    return true;
}

bool BoxChild::answered(int* index) {
    if (fd_ < 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    int hit = -1;
    ssize_t n = read(fd_, &hit, sizeof hit);
    if (n == ssize_t(sizeof hit)) *index = hit;
    else *index = -1;                           // the box died without an answer
    reap();
    return true;
}

void BoxChild::cancel() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    reap();
}

void BoxChild::reap() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = 0;
}

BoxChild::~BoxChild() { cancel(); }

}  // namespace kmx::plat
