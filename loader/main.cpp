// main.cpp -- kalmirax-loader: maps the screen-saver command line to "/S" or
// "/C", starts the installed kalmirax and ends at once. No window, no loop.
#include <string>

#include "loader/loader.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmd += ' ';
        cmd += argv[i];
    }
    if (!kmx::plat::require_windows_directory("kalmirax-loader")) return 1;
    return kmx::loader::loader_main(cmd);
}
