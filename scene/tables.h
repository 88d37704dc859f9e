// tables.h -- a material's shading and sampling tables, and the background bitmap.
//
// calctext builds or rebuilds every table of the texture ohap (readfile
// calls it once per texture after the whole file is read). Values outside
// the ranges that keep the tables in bounds are clamped into them first
// (brilliance to 0..254/255, highlights to 0..32/31, trans to 0..1, opacity
// to 0..trans, shift counts modulo 32); values inside give the tables
// exactly as the ramp rules make them. Tables are allocated on first need and reused.
#pragma once

namespace kmx {

void calctext();

// Loads bgmapraw from sbackgroundbmp unless it is loaded; true when it is.
// No message here: the callers decide what a missing background means.
bool loadbgmapraw();
// Releases bgmapraw (program exit). Textures sharing it must be gone.
void releasebgmapraw();

}  // namespace kmx
