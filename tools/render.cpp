// Stand-in until "kmx render" is built.
#include <cstdio>

#include "tools/kmx.h"

namespace kmx {

int kmx_render(int, char**) {
    std::fprintf(stderr, "kmx render: not available in this build\n");
    return 2;
}

}  // namespace kmx
