// main.cpp -- kalmirax: the viewer and screen saver. "/S" (or "/s", "-s",
// "-S") plays the playlist full screen; anything else opens the settings.
#include <cstdio>
#include <new>
#include <string>

#include "app/app.h"
#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmd += ' ';
        cmd += argv[i];
    }
    kmx::plat::end_on_signals();
    if (!kmx::plat::require_windows_directory("kalmirax")) return 1;
    if (!kmx::plat::start(kmx::plat::Backend::Desktop)) return 1;
    // Every input's own memory failure is its one-line error; should one
    // still escape, the program ends with a line, not an abort.
    try {
        int rc = kmx::WinMain(cmd);
        kmx::plat::shutdown();
        return rc;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kalmirax: out of memory\n");
        return 1;
    }
}
