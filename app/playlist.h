// playlist.h -- the playlist, the entry parameters, the scene switch, the
// placement and motion of the picture. Called by the window procedure
// (window creation, frame tick, size change, paint). The entry's parameters,
// their parsing and the camera, zoom and light steps are app/anim/anim.h's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/anim/anim.h"

namespace kmx {

constexpr int kMaxEntries = 100;
// Parameter strings are read with this capacity (127 characters); scene
// paths are read whole.
constexpr size_t kParamCapacity = 128;

extern int noent;                       // entries, 1..100
extern std::string fna[kMaxEntries];    // scene file of each entry
extern std::string pma[kMaxEntries];    // parameter string of each entry
extern int curent;                      // current entry
extern int seqm;                        // 0 random, 1 in sequence
extern int aspeed;                      // frames per second

// Placement and motion of the picture (screen pixels).
extern int initpx, initpy, initvx, initvy;
extern int currpx, currpy, prevpx, prevpy, currvx, currvy;

// Window creation: reads the playlist from the INI.
void playlist_load();
// Window creation: the first current entry.
void playlist_first();
// Frame tick: is a scene switch due at tick count now? (The first tick,
// or more than ddur minutes since LastTime with more than one entry.)
bool playlist_switch_due(uint32_t now);
// Frame tick: performs the scene switch (ends by posting the size message).
void playlist_switch();
// Frame-buffer rebuild: places the picture for the current entry.
void playlist_place(int screen_w, int screen_h);
// Paint, after presentation: moves a bouncing picture.
void playlist_bounce(int screen_w, int screen_h);

// The INI key of entry i under the stem: ("EntryFN", 7) gives "EntryFN007".
std::string entry_key(const char* stem, int i);

// Puts the playlist's globals back to their values at process start
// (tests call it with app_reset before each case).
void playlist_reset();

}  // namespace kmx
