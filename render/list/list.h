// list.h -- the per-frame render list: one entry per geometry reference of
// every drawn instance, culled, grouped by overlap and chained far to near.
//
// The entries live in the paged array renl (slot i = entry i). A slot's
// entry and its three root pages are created the first time the slot is
// used and are reused by every later frame until deleterenlstruct, so a
// frame allocates nothing once the slots exist.
#pragma once
#include <cstdint>

#include "scene/entry.h"

namespace kmx {

constexpr int file_rend_mode = 10;      // class of geometries and instances that give 0
constexpr int kMaxRenderEntries = kPagedCapacity;   // slots of renl; building stops there

extern int renlent;                     // entries built this frame (slots 0..renlent-1)
extern mem_render_entry_s* reapbase;    // first entry of the draw chain, null if none
extern uint8_t tottr;                   // next transparent-entry number (wraps 255 -> 0)
extern int maxmpass;                    // merge passes per sweep (3)
extern int rmergesw;                    // 1: grouping off
extern int renllost;                    // references of this frame left out because the list was full

// Builds the list for the current camera, groups and chains it.
// REQUIRES: reapbase == nullptr.
void rendlist();

// The two stages after building, over slots 0..renlent-1 of renl as they
// stand; rendlist runs them in this order. Exposed so that hand-made lists
// can be grouped and chained without a scene.
void rendgroup();                       // processed 0 -> 2 (leader/single) or 1 (member)
void rendchain();                       // leaders 2 -> 3, linked from reapbase by next_group

// Releases every entry created since the last release, its root pages and
// the pages of renl; renlent, reapbase and reap become 0 / null. The
// geometry pages the entries point into belong to the scene.
void deleterenlstruct();

}  // namespace kmx
