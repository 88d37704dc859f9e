// main.cpp -- kalmirax-setup: installs the distribution it was started from
// (or the one --from names) into a directory, with the dialogs or, given
// --yes, unattended.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "io/system.h"
#include "platform/paths.h"
#include "setup/install.h"
#include "setup/window.h"

namespace {

int usage(FILE* to = stderr) {
    std::fprintf(to, "usage: kalmirax-setup [--target DIR] [--from DIST] [--yes]\n"
                         "  --target DIR  install into DIR (default %s)\n"
                         "  --from DIST   the distribution folder (default: this program's folder)\n"
                         "  --yes         install without dialogs, printing the progress\n"
                         "  --write-ini DIR  only write KALMIRAX.INI with the samples' playlist\n"
                         "                for an installation in DIR (the packaging uses it)\n",
                 kmx::setup::default_target().c_str());
    return to == stderr ? 2 : 0;
}

}  // namespace

static int run(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return usage(stdout);
        if (a == "--version") {
            std::printf("kalmirax-setup %s\n", KMX_VERSION);
            return 0;
        }
    }
    // The INI needs a home; so does the default target.
    if (!kmx::plat::require_windows_directory("kalmirax-setup")) return 1;
    std::string target = kmx::setup::default_target();
    std::string from = kmx::plat::cut_at_last_separator(kmx::plat::program_file());
    bool yes = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if ((a == "--target" || a == "--from") && i + 1 < argc) {
            (a == "--target" ? target : from) = argv[++i];
        } else if (a == "--write-ini" && i + 1 < argc) {
            kmx::setup::UnattendedUi ui;
            kmx::setup::Installer installer(&ui);
            return installer.write_ini(argv[++i]) ? 0 : 1;
        } else if (a == "--yes") {
            yes = true;
        } else {
            return usage();
        }
    }
    if (target.empty()) return usage();
    if (!yes) return kmx::setup::run_with_window(from, target);

    kmx::setup::UnattendedUi ui;
    kmx::setup::Installer installer(&ui);
    installer.srcdir = from;
    installer.todir = target;
    return installer.run() ? 0 : 1;
}

// Memory that cannot be had ends the installer with one line, never an
// abort; the files already in place stay whole (each went in atomically).
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kalmirax-setup: out of memory\n");
        return 1;
    }
}
