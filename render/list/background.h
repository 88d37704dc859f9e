// background.h -- the frame's background: a dithered solid colour or a
// panorama of the background bitmap scrolled with the camera's heading and
// pitch. The fill also clears the transparency marks.
#pragma once
#include <cstdint>

namespace kmx {

extern uint8_t* bgmap;                  // prepared panorama, bgy rows of bgx indices, row 0 at the bottom
extern int bgx, bgy, bgxrep;
extern float fovx, fovy;                // fields of view, radians
extern float CamMaxTilt;                // largest camera pitch

void calcmaxt();
void createbg();                        // loads the background bitmap on demand
void dobackground();
void deletebg();                        // releases bgmap (exit)

}  // namespace kmx
