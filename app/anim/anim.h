// anim.h -- what one playlist entry does to the camera and the light: the
// entry's 13 parameters, the camera start, the zoom set-up and oscillation,
// the light turn, and the camera motion before each frame.
//
// Shared by saver mode (the playlist calls these from its scene switch and
// its frame tick) and by "kmx render", so both animate a scene identically.
// One tick is: anim_camera_step(), render, present, anim_zoom_light_step().
// Needs the renderer alone: no window, no platform.
#pragma once
#include <string>

namespace kmx {

constexpr int kEntryFields = 13;

// The 13 parameters of the current entry.
extern int amode, dsizex, dsizey, ddur, useod, zoomm, zoomf;
extern int camsa, camsp, camat, litsa, litsp, litat;

// Zoom state.
extern float cam2tar, camzrate, camzfact;

// Reads an EntryPM string, 13 integers separated by commas, each read as
// "%i" reads it (optional sign, "0x" hexadecimal, a leading 0 octal; leading
// blanks skipped), into fields[0..12]. Reading stops at the first field that
// cannot be read; that field and the later ones keep the values they had. A
// value beyond the int range saturates. Returns the number of fields read;
// *end, when given, receives the position after the last field read.
int entrypm_parse(const char* s, int fields[kEntryFields], const char** end = nullptr);
// The same into the entry globals amode .. litat.
int entrypm_apply(const char* s);

// Limits the entry globals to the ranges of the entry dialog (amode 1..6,
// sizes 32..2048, ddur 1..15, useod and zoomf 0..1, zoomm 1..3, start angles
// 0..359, speeds -30..30, altitudes -90..90); with_mode false leaves amode
// as it is. Returns what was out of range among the first `read` fields (those
// the entry's own string gave), as "duration -5 -> 1, width 9000 -> 2048"
// ("" when nothing was).
std::string entrypm_limit(int read = kEntryFields, bool with_mode = true);

// Camera start from camsa and camat: turns the camera about the vertical
// axis through the target, then tilts it by camat unless that would leave
// it above CamMaxTilt or on the vertical through the target.
void initcam();

// Scene switch, after the scene is read: zoom set-up (camzrate, camzfact,
// cam2tar from the scene's camera) and, when useod is 0, the camera rate,
// initcam and the light start.
void anim_entry_start();

// Zoom oscillation: swings the camera between 0.93 and camzfact times
// cam2tar from the target, a camzrate percent of cam2tar per call.
void zoomcam();

// Before rendering: rotatecam, pancam, zoomcamo for the non-zero rates.
void anim_camera_step();
// After presenting: zoomcam when zoomm > 1, the light turn when useod is 0.
void anim_zoom_light_step();

// Puts the entry's parameters and the zoom state back to their values at
// process start.
void anim_reset();

}  // namespace kmx
