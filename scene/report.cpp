/*
 * Routes user messages and program exit through two replaceable function pointers, initialised to
 * working defaults so calls succeed before any hook is installed.
 */
#include "scene/report.h"

#include <cstdio>
#include <cstdlib>

namespace kmx {

void kmx_default_message_box(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

void kmx_default_fatal_exit(int status) { std::exit(status); }

void (*kmx_message_box)(const char* text, const char* caption) = kmx_default_message_box;
void (*kmx_fatal_exit)(int status) = kmx_default_fatal_exit;

}  // namespace kmx
