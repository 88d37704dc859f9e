// settings.h -- the settings a scene file and the INI give the renderer.
//
// The scene reader sets the camera, light and background globals from the
// records it finds (absent records leave them as they were); the shell sets
// the directories at start-up and openpath at every scene switch.
#pragma once
#include <string>

#include "dib/utils.h"

namespace kmx {

// Camera (world space, z up).
extern float camx, camy, camz;          // eye
extern float tarx, tary, tarz;          // target
extern float focl;                      // focal length factor, 1.93 at start-up
extern float CamRotRate;                // orbit step, degrees per frame
extern float CamPanRate;                // pan step, degrees per frame
extern float CamZoomRate;               // dolly step, world units per frame
extern float CamFHeight;                // walk-mode height, 1.7 at start-up
extern int movem;                       // non-zero: walk mode

// Light (radians).
extern float ltal;                      // altitude, pi/2 at start-up
extern float ltaz;                      // azimuth from +x towards +y

// Background.
extern int sbackground;                 // 2: bitmap panorama, else solid colour
extern unsigned bgred, bggreen, bgblue; // solid colour 0..255
extern BITMAPINFOHEADER* bgmapraw;      // background bitmap, loaded on first need, lives until exit

// Directories and files (real paths, any length).
extern std::string instdir;             // install directory
extern std::string mapsdir;             // texture bitmaps
extern std::string sbackgroundbmp;      // background bitmap file
extern std::string openpath;            // directory of the current scene file, with its final '/'

// What a scene switch sets openpath to: the directory part of a scene path
// with its final separator ('/' or '\\', whichever comes last); "" when the
// path has none.
std::string scene_directory(const std::string& path);

}  // namespace kmx
