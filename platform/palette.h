// palette.h -- palettes and the emulated 256-entry system palette.
//
// The display is a palette display: every byte drawn into a window shows the
// system palette entry it names. A program makes a palette of its own
// (create_palette) and realises it, which copies its entries into the system
// palette. Realising reports how many entries changed; when any did, every
// window gets PaletteChanged with wparam naming the window that realised.
#pragma once
#include <cstdint>

namespace kmx::plat {

struct Window;
struct Palette;                         // opaque

struct Colour {
    uint8_t red, green, blue, flags;
};

constexpr int kPaletteSize = 256;

// A palette of 256 entries copied from entries. Null on failure.
Palette* create_palette(const Colour entries[kPaletteSize]);
void destroy_palette(Palette* p);       // null is ignored
void palette_entries(const Palette* p, Colour out[kPaletteSize]);

// Copies p into the system palette; returns the number of entries whose
// colour changed (flags are not compared). by: the window realising it
// (named in the PaletteChanged it causes); may be null.
int realise_palette(Palette* p, Window* by);

// Sets every system palette entry to black (what a palette of 256 black
// no-collapse entries, realised, does); returns the number changed.
int clear_system_palette();

void system_palette(Colour out[kPaletteSize]);

}  // namespace kmx::plat
