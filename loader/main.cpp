// main.cpp -- kalmirax-loader: maps the screen-saver command line to "/S" or
// "/C", starts the installed kalmirax and ends at once. No window, no loop.
#include <cstdio>
#include <cstring>

#include "io/system.h"
#include "loader/loader.h"
#include "platform/command_line.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    kmx::io::attach_parent_console();
    kmx::io::Utf8Arguments utf8(argc, argv);
    argc = utf8.argc();
    argv = utf8.argv();
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: kalmirax-loader /S   start the installed kalmirax as the screen saver (also /s, -s, -S)\n"
                    "       kalmirax-loader [/C] start its settings (any other command line)\n"
                    "The install folder is [Misc] InstallDirectory of KALMIRAX.INI.\n");
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("kalmirax-loader %s\n", KMX_VERSION);
        return 0;
    }
    if (!kmx::plat::require_windows_directory("kalmirax-loader")) return 1;
    return kmx::loader::loader_main(kmx::plat::join_arguments(argc, argv));
}
