// Stand-in until "kmx info" is built.
#include <cstdio>

#include "tools/kmx.h"

namespace kmx {

int kmx_info(int, char**) {
    std::fprintf(stderr, "kmx info: not available in this build\n");
    return 2;
}

}  // namespace kmx
