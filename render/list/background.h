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

// What a frame leaves for the next one's fill, so that a still background
// costs a full screen's bytes only once:
// - the transparency marks of a frame that drew no transparent entry are all
//   still 0 after it (its fill cleared them, nothing marked them): render
//   says so after such a frame (marksunused), and the next fill, of the same
//   plane and size, leaves them instead of clearing 2 MiB again at
//   1920 x 1080; any fill ends what the report said;
// - on a plane whose owner allows it (keepbackground), a frame drawn to its
//   end says so (framedrawn); when the next fill would write the very
//   background the last one wrote (the same plane, colour or panorama
//   window), it restores only the columns of each row the last frame's
//   triangles covered (drawn_rows), with their marks: everything else still
//   shows that background.
// Whatever writes the frame or the marks, or gives either new memory (even
// at the same address), between two frames calls forgetframe().
void marksunused();
void framedrawn();
void forgetframe();
// The owner's word that between frames nothing but render writes the plane
// (frame rows from yaddar[0]) and its marks, or that it calls forgetframe()
// when something does; null withdraws it. Off by default: a caller that
// clears or reuses its frame between renders gets whole fills.
void keepbackground(const uint8_t* plane);

// After a frame drawn to its end (framedrawn): each frame row's columns
// [lo, hi] (lo > hi: none) outside which the frame equals the one before it,
// when its fill restored only what that frame drew; else null (anything
// may have changed). Valid until the next fill.
const int32_t (*framechanges())[2];

}  // namespace kmx
