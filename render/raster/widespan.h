// widespan.h -- long spans of the flat texture members sixteen pixels at a
// time, where the processor has the vector instructions for it.
//
// The pixel rule is the members' own (scan.h's drawspan, raster.cpp): the
// texel of the interpolated coordinates, each channel through the member's
// channel map, then the ordered dither. Worked out per lane: the texel
// addresses by gathers from the map's row and column tables, the channel
// map and the dither's level (c / 51 and c % 51 against the cell's
// threshold) by byte permutes of 256-entry tables held in registers, the
// cube index r + 6g + 36b by multiply-adds, and its palette byte by one more
// permute. Every byte is the one the member's own loop writes.
//
// Internal to render/raster.
#pragma once
#include <atomic>
#include <cstdint>

namespace kmx::scan {

// The ways of drawing a long texture span; each gives the same bytes.
// Portable is the members' own loop and runs anywhere; Avx512 needs
// AVX-512 F, BW, VL, DQ and VBMI (x86-64 outside Windows, checked when the
// program runs).
enum class SpanPath { Portable, Avx512 };

bool span_path_available(SpanPath path);
// Chooses the path for every thread's later spans (a path this processor
// lacks falls back to Portable). Not while members draw.
//
// Programs start on Portable: in the saver itself (scripts/saver-cpu, one
// frame every 55 ms, its tables and maps cold in the caches at every
// frame) the vector path measured no cheaper than the members' own loop on
// AMD Zen, whose gathers are slow, although it draws long spans about twice
// as fast in a warm loop (kmx_bench raster/<member>/large/avx512).
void use_span_path(SpanPath path);
SpanPath span_path();

// Whether long texture spans go the vector way: read once per span.
extern std::atomic<bool> wide_spans;

// Spans of at least this many columns go the vector way.
constexpr int kWideColumns = 16;

// One span of a flat texture member, columns xl..xr of frame row p (row
// phase y & 7 = q), with SpanAcc's texture accumulators at xl and their
// steps per column.
struct WideSpan {
    uint8_t* p;
    int xl, xr, q;
    int64_t tx, txinc, ty, tyinc;
    const int32_t* api;                 // the material's column offsets
    uint8_t* const* ap;                 // and row addresses
    // The channel map (256 bytes, each channel value to the value dithered),
    // or null for the channel itself; then the value is shifted right by
    // shift (0..31; from 8 on every value is 0).
    const uint8_t* map;
    unsigned shift;
    // The byte of a pixel whose coordinates leave the map, by column & 7;
    // null when every pixel of the span addresses the map.
    const uint8_t* outside;
};

// Draws s by the vector path (which must be available).
void wide_flat(const WideSpan& s);

// One span of s08100: as a flat one without a map or shift, each channel c
// through shades[n][c] at the column's shade n, interpolated from n (SpanAcc's
// accumulator at xl) by ninc per column; where the coordinates leave the map
// (checked spans), the material's colour (red, green, blue) through the same
// table instead of the texel's.
struct WideShadedSpan {
    WideSpan s;                         // map, shift and outside unused
    const uint8_t (*shades)[256];
    int32_t n, ninc;
    bool checked;
    uint8_t red, green, blue;
};
void wide_shaded(const WideShadedSpan& s);

}  // namespace kmx::scan
