// background.h -- the frame's background: a dithered solid colour or a
// panorama of the background bitmap scrolled with the camera's heading and
// pitch. The fill also clears the transparency marks.
//
// The panorama is a cylinder around the viewer: bgx columns for a full turn
// of heading (the bitmap repeated bgxrep times), bgy rows for the half turn
// of pitch from straight down (row 0) to straight up. It is resampled and
// dithered once by createbg; a frame only copies rows out of it.
#pragma once
#include <cstdint>

namespace kmx {

extern uint8_t* bgmap;                  // prepared panorama, bgy rows of bgx indices, row 0 at the bottom; null if none
extern int bgx, bgy, bgxrep;            // panorama width, height; copies of the bitmap per turn (>= 1)
extern float fovx, fovy;                // fields of view, radians
extern float CamMaxTilt;                // largest camera pitch, radians

void calcmaxt();                        // fovy, fovx, CamMaxTilt from picw, pich
// Prepares the panorama for the current picture size from bgmapraw, loading
// it from sbackgroundbmp when it is not loaded yet. When no usable bitmap can
// be had, bgmap is released and frames show the solid colour.
void createbg();
void dobackground();                    // fills the frame and clears transa (row by row; on kmx render's helpers, each its bands)
void deletebg();                        // releases bgmap (exit)

// The transparency marks of a frame that drew no transparent entry are all
// still 0 after it (its fill cleared them, nothing marked them): render says
// so after such a frame, and the next fill, of the same plane and size,
// leaves them instead of clearing 2 MiB again at 1920 x 1080. Whatever writes
// the marks or gives the plane new memory between the two frames calls
// forgetmarks(); any fill ends what the report said.
void marksunused();
void forgetmarks();

}  // namespace kmx
