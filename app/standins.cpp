// standins.cpp -- weak stand-ins for pieces other parts of the program
// define. A strong definition anywhere in the program replaces them (this
// file sorts after app/settings*.cpp in the library, so the dialog's own
// definition is the one the linker finds first).
#include <cstdio>

#include "app/app.h"

namespace kmx {

// Until the settings dialog exists: it "ends" at once.
__attribute__((weak)) int Dialogpref_run(plat::Window*) {
    std::fprintf(stderr, "kalmirax: the settings dialog is not built into this program\n");
    Configuring = 1;
    return 0;
}

}  // namespace kmx
