// signals.cpp -- the end signals: the handler ends the process itself, with
// _exit, the one way out that is safe inside a signal handler and that runs
// no teardown (no SDL quit restoring a cursor on the daemon's window, no
// last frame).
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>
#ifdef _WIN32
#include <cstdlib>
#endif

#include <atomic>

namespace kmx::plat {

namespace {

std::atomic<bool> installed{false};
// Holds alive, and a signal that came during one. Lock-free atomics are safe
// in a handler.
std::atomic<int> holds{0};
std::atomic<bool> pending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void on_end_signal(int) {
    if (holds.load() > 0) {
        pending.store(true);
        return;
    }
    _exit(0);
}

}  // namespace

#ifdef _WIN32
// Windows has the console's Ctrl+C (SIGINT) and SIGTERM of the C run time.
void end_on_signals() {
    if (installed.exchange(true)) return;
    for (int s : {SIGTERM, SIGINT}) signal(s, on_end_signal);
}
#else
void end_on_signals() {
    if (installed.exchange(true)) return;
    struct sigaction sa {};
    sa.sa_handler = on_end_signal;
    sigemptyset(&sa.sa_mask);
    // One handler at a time: a second signal during a hold only marks it again.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}
#endif

bool ending_on_signals() { return installed.load(); }

EndSignalHold::EndSignalHold() { holds.fetch_add(1); }

EndSignalHold::~EndSignalHold() {
    if (holds.fetch_sub(1) == 1 && pending.load()) _exit(0);
}

}  // namespace kmx::plat
