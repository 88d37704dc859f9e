// kmx: render, build and inspect scene files from the command line.
#include <cstdio>
#include <cstring>
#include <new>

#include "io/system.h"
#include "tools/kmx.h"

static void usage(FILE* to) {
    std::fprintf(to,
                 "usage: kmx render SCENE.kmx [--size WxH] [--entry P1,...,P13] [--frames N]\n"
                 "                  [--maps DIR] [--background FILE.bmp] [--inverted]\n"
                 "                  [--out FILE.png|.ppm|.raw] [--bench] [--threads N]\n"
                 "       kmx build INPUT -o OUT.kmx [options]   (INPUT: a scene source or a model)\n"
                 "       kmx build --bitmap KIND [--size WxH] -o OUT.bmp\n"
                 "       kmx info SCENE.kmx\n"
                 "       kmx COMMAND --help   for a command's options\n");
}

static int run(int argc, char** argv) {
    if (argc < 2) return usage(stderr), 2;
    // The same answer after any command.
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("kmx %s\n", KMX_VERSION);
            return 0;
        }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        usage(stdout);
        return 0;
    }
    // Sub-commands see their own name as argv[0].
    if (!std::strcmp(argv[1], "render")) return kmx::kmx_render(argc - 1, argv + 1);
    if (!std::strcmp(argv[1], "build")) return kmx::kmx_build(argc - 1, argv + 1);
    if (!std::strcmp(argv[1], "info")) return kmx::kmx_info(argc - 1, argv + 1);
    std::fprintf(stderr, "kmx: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}

// A memory failure that no command turned into its file's line still ends
// with one line, never an abort.
int main(int argc, char** argv) {
    kmx::io::Utf8Arguments utf8(argc, argv);
    argc = utf8.argc();
    argv = utf8.argv();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kmx %s: out of memory\n", argc > 1 ? argv[1] : "");
        return 1;
    }
}
