// scan.h -- numbers read from text as the C library's "%i" conversion reads
// them. The INI reader and the playlist's parameter strings both follow this
// one rule, so a value means the same wherever it is typed.
#pragma once

namespace kmx::io {

// Blanks, an optional sign, then "0x"/"0X" hexadecimal, a leading 0 octal,
// else decimal, up to the first character that does not fit. A value beyond
// the int range saturates; one with no digits reads 0 with *ok (if given)
// false. *end (if given) receives the position after the last character read.
int parse_int_i(const char* s, const char** end = nullptr, bool* ok = nullptr);

}  // namespace kmx::io
