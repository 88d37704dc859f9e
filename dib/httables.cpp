#include "dib/httables.h"

namespace kmx {

void DibHalftonePalette(uint8_t pal[256][4]) {
    bool set[256] = {};
    for (int i = 0; i < 256; i++) {
        // Free entries: a grey ramp, so nothing is left undefined.
        pal[i][0] = pal[i][1] = pal[i][2] = uint8_t(i);
        pal[i][3] = 0;
    }
    for (int b = 0; b < 6; b++)
        for (int g = 0; g < 6; g++)
            for (int r = 0; r < 6; r++) {
                int idx = aWinGHalftoneTranslation[r + 6 * g + 36 * b];
                if (set[idx]) continue;  // lowest-numbered cube colour wins
                set[idx] = true;
                pal[idx][0] = uint8_t(51 * r);
                pal[idx][1] = uint8_t(51 * g);
                pal[idx][2] = uint8_t(51 * b);
            }
}

}  // namespace kmx
