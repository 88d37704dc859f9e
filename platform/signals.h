// signals.h -- ending on the desktop's signals.
//
// A screen-saver daemon ends its hack with SIGTERM, a terminal with SIGINT,
// a closed session with SIGHUP. Each ends kalmirax in every mode at once
// with status 0, and nothing more happens: no frame is presented, no cursor
// restored, no window touched (the daemon's window may already show the
// next hack, or be gone), no dialog writes anything. Only the program's own
// state is at stake, and nothing of the user's is kept in memory unsaved: the
// INI is written whole or not at all, inside a hold (below).
#pragma once

namespace kmx::plat {

// Installs the handlers (once; later calls do nothing). Before the backend
// starts, so SDL leaves its own handlers out.
void end_on_signals();

// True once end_on_signals() has installed the handlers.
bool ending_on_signals();

// While a hold lives, a signal that comes waits; the last hold to go ends
// the program then. For work that must not stop half done (replacing a file).
class EndSignalHold {
public:
    EndSignalHold();
    ~EndSignalHold();
    EndSignalHold(const EndSignalHold&) = delete;
    EndSignalHold& operator=(const EndSignalHold&) = delete;
};

}  // namespace kmx::plat
