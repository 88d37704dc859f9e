// scan.cpp -- the "%i" conversion, with the int range's saturation.
#include "io/scan.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kmx::io {

int parse_int_i(const char* s, const char** end, bool* ok) {
    char* e = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &e, 0);
    if (end) *end = e;
    if (ok) *ok = e != s;
    if (e == s) return 0;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

}  // namespace kmx::io
