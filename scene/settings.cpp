/*
 * Holds the renderer's shared settings at their start-up values and derives a scene's directory
 * from its path.
 */
#include "scene/settings.h"

namespace kmx {

float camx = 10.0f, camy = 0.0f, camz = 0.0f;
float tarx = 0.0f, tary = 0.0f, tarz = 0.0f;
float focl = 1.93f;
float CamRotRate = 0.0f, CamPanRate = 0.0f, CamZoomRate = 0.0f;
float CamFHeight = 1.7f;
int movem = 0;

float ltal = 1.5707964f;
float ltaz = 0.0f;

int sbackground = 0;
unsigned bgred = 0, bggreen = 0, bgblue = 0;
BITMAPINFOHEADER* bgmapraw = nullptr;

std::string instdir, mapsdir, sbackgroundbmp, openpath;

std::string scene_directory(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    // Adding 1 keeps the separator, so a file name can be appended directly: "a/b\c.kmx" gives
    // "a/b\".
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace kmx
