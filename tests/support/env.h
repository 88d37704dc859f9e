// env.h -- what the tests need of the environment, the same on every system.
#pragma once
#include <cstdlib>

#include "io/system.h"

#ifdef _WIN32
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#define program_invocation_short_name (kmx::io::program_name())
#endif
