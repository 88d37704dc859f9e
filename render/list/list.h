// list.h -- the per-frame render list: one entry per geometry reference of
// every drawn instance, culled, grouped by overlap and chained far to near.
#pragma once
#include <cstdint>

#include "scene/entry.h"

namespace kmx {

constexpr int file_rend_mode = 10;      // class of geometries and instances that give 0

extern int renlent;                     // entries built this frame (slots 0..renlent-1)
extern mem_render_entry_s* reapbase;    // first entry of the draw chain, null if none
extern uint8_t tottr;                   // next transparent-entry number
extern int maxmpass;                    // merge passes per sweep (3)
extern int rmergesw;                    // 1: grouping off

void rendlist();                        // requires reapbase == nullptr
void deleterenlstruct();

}  // namespace kmx
