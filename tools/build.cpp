// Stand-in until "kmx build" is built.
#include <cstdio>

#include "tools/kmx.h"

namespace kmx {

int kmx_build(int, char**) {
    std::fprintf(stderr, "kmx build: not available in this build\n");
    return 2;
}

}  // namespace kmx
