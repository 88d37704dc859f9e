// raster.h -- the rasterizer family: triangle fill into the 8-bit frame buffer.
//
// Every member is a function without arguments that reads the per-triangle
// input (written by a clipper right before the call) and the per-material
// state (written by the frame renderer once per entry), scan-converts in
// signed 16.16 and writes each pixel through the halftone dither.
//
//   member  clipper  interpolated        pixel colour (per channel c)
//   f08000  clipt0   x                   pth[h1][ptl[n1][material c]]
//   s08000  clipt1   x, n                ptl[n][material c]
//   s08010  clipt1   x, n, h             pth[h][ptl[n][material c]]
//   s08011  clipt2   x, n, h             transparent blend at n, then h
//   f08011  clipt2   x, h (n = n1)       as s08011, shade fixed
//   f08100  clipt2   x, tx, ty           ptl[n1][texel c]
//   f08110  clipt2   x, tx, ty           pth[h1][ptl[n1][texel c]]
//   a08100  clipt2   x, tx, ty           texel c >> attf
//   s08100  clipt2   x, n, tx, ty        ptl[n][texel c]
//   s08110  clipt2   x, n, h, tx, ty     pth[h][ptl[n][texel c]]
//
// Letter: f one shade, s smooth shade, a unlit texture. 08: 8 bits per pixel.
// Digits: texture, highlight, transparency.
#pragma once
#include <cstdint>

#include "dib/framebuf.h"
#include "scene/model.h"

namespace kmx {

// Per-triangle input: pixel positions 0..picw-1 / 0..pich-1, shade 0..255,
// highlight 0..31, texture coordinates (any value; 0..16383 address the map).
// Every thread has its own copies, so that the band-parallel replay below
// can run the members on several threads at once; the frame renderer and
// the saver use only the main thread's.
extern thread_local constinit int x1, y1, x2, y2, x3, y3;
extern thread_local constinit int n1, n2, n3;
extern thread_local constinit int h1, h2, h3;
extern thread_local constinit int tx1, ty1, tx2, ty2, tx3, ty3;

// Per-material state.
extern thread_local constinit uint8_t pred, pgreen, pblue;     // material colour
extern thread_local constinit litea* ptl;                      // shading table
extern thread_local constinit hilitea* pth;                    // highlight table
extern thread_local constinit textia* pti;                     // texel column offsets
extern thread_local constinit texta* pta;                      // texel row addresses
extern thread_local constinit int attf;                        // a08100: ambient shift (used modulo 32)
extern thread_local constinit litea* ptr;                      // transparency blend tables, red
extern thread_local constinit litea* ptg;                      // green
extern thread_local constinit litea* ptb;                      // blue
extern thread_local constinit uint8_t trctr;                   // mark of the transparent entry being drawn
// s08000's bytes for ptl and the colour, when the frame renderer has them
// (null, or made for other tables, and s08000 works them out per pixel).
extern thread_local constinit const smooth_table* pts;
// The transparent members' colours for ptr, ptg, ptb, pth and the palette,
// when the frame renderer has them (null, or made for other tables, and
// s08011 and f08011 work them out per pixel).
extern thread_local constinit const transparent_table* ptt;

// Fills t with s08000's bytes of tables lt and colour (r, g, b).
void smooth_fill(smooth_table* t, const litea* lt, uint8_t r, uint8_t g, uint8_t b, unsigned stamp);
// Fills t with the transparent members' colours of blend tables tr, tg, tb,
// highlight table ht and the palette peEntry holds now. A highlight value
// outside 0..255 leaves t unusable (usable false: the members work such
// tables out per pixel).
void transparent_fill(transparent_table* t, const litea* tr, const litea* tg, const litea* tb,
                      const hilitea* ht, unsigned stamp);
// Whether t was made from these tables and the palette peEntry holds now.
bool transparent_current(const transparent_table& t, const litea* tr, const litea* tg,
                         const litea* tb, const hilitea* ht, unsigned stamp);

using rasterizer_fn = void (*)();

void f08000();
void s08000();
void s08010();
void s08011();
void f08011();
void f08100();
void f08110();
void a08100();
void s08100();
void s08110();

// The direct entries: member m_at(x, y, n, h, tx, ty) draws the triangle
// whose corner i is at pixel (x[i], y[i]) with shade n[i], highlight h[i]
// and texture coordinates tx[i], ty[i] (read by the texture members only;
// others may pass null) exactly as m() draws it from the input globals set
// to those values, without that round trip: for a caller that holds the
// corners in arrays (the frame renderer's unclipped triangles). The input
// globals are left as they were, recording or not.
using rasterizer_at_fn = void (*)(const int* x, const int* y, const int* n, const int* h,
                                  const int* tx, const int* ty);
void f08000_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void s08000_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void s08010_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void s08011_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void f08011_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void f08100_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void f08110_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void a08100_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void s08100_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);
void s08110_at(const int* x, const int* y, const int* n, const int* h, const int* tx, const int* ty);

// Band-parallel drawing, for kmx render (the saver draws on one thread).
// raster_record(N), N > 1: from now on every member call keeps its input and
// material state and leaves the input globals as drawing would (sorted),
// and N helper threads draw the kept calls in their order while more are
// made, each writing only the rows of its own bands: every pixel gets the
// same writes in the same order as on one thread, so the frame is byte for
// byte the one-thread frame. raster_record(1) ends it and waits until all
// is drawn. Nothing but the members may touch the frame in between.
void raster_record(int threads);
// While recording, a run of n independent preparations (an entry's view
// order) may be cut into contiguous stretches of at least min_stretch:
// prep(ctx, begin, end) is called for each, on this thread and on helpers at
// once, each stretch recorded on its own and drawn after the one before it,
// so the frame is still byte for byte the one-thread frame. prep reads only
// what stays unchanged until raster_split returns, and writes only what is
// per thread (the rasterizer globals, its own scratch); it starts from this
// thread's material state. Not recording, or with too little to cut:
// prep(ctx, 0, n) here.
void raster_split(int n, int min_stretch, void (*prep)(void* ctx, int begin, int end), void* ctx);
// While recording (on the recording thread): the frame's rows are filled
// by fill(y), each on the helper whose band holds row y, in the record's
// order (before the calls that follow); true. Otherwise false, and the
// caller fills them.
bool raster_rows(void (*fill)(int y));
// The helper count that pays for a frame of width x height pixels and
// `triangles` triangles (in the scene's geometries) with `cores` cores: 1
// (draw on the calling thread) where waking helpers costs more than they
// save; never more helpers than cores beside the calling thread, nor than
// the frame has bands.
int raster_threads(int width, int height, long triangles, int cores);
// kmx render's helper count when none is asked for: raster_threads' guess
// to begin with, then the frames' own times decide. Now and then a few
// frames are drawn on each of a handful of counts (one thread, the guess,
// half and twice it, every core), and the quickest by the median of its
// frames is kept until the next round of trials: how much helpers pay
// depends on the machine and on what else runs on it, which no formula
// knows. The bytes are the same whichever count draws a frame.
class raster_tuner {
public:
    raster_tuner(int width, int height, long triangles, int cores);
    int helpers() const { return count_; }      // for the next frame
    void took(double ms);                       // the frame just drawn took ms
private:
    static constexpr int kTrialFrames = 5;      // per count, in a round of trials
    static constexpr int kKeepFrames = 1000;    // on the chosen count between rounds
    int candidates_[5] = {};
    int ncandidates_ = 0;
    int trial_ = 0;                             // the count on trial, ncandidates_ when kept
    int frame_ = 0;                             // frames drawn in this trial or keep
    double times_[kTrialFrames] = {};
    double best_ms_ = 0;
    int best_ = 1;
    int count_ = 1;
};
// Rows a member writes on this thread: those in bands of kBandRows rows
// whose band number b has b % band_count == band_index.
constexpr int kBandRows = 16;
extern thread_local constinit int band_index, band_count;
extern thread_local constinit bool band_mine[kMaxFrameSide / kBandRows];   // band b is this thread's

// While drawn_keep is set, the columns each frame row's triangles have
// covered since drawn_clear, as [lo, hi] (lo > hi: none): every byte a
// member writes, in the frame or in the marks, lies in its row's. Each
// triangle's rows join it before the walk, on the thread that draws them
// (a row is one thread's, and a band's 16 rows fill two whole cache lines,
// so helpers never share a line). Off, the walk pays one test a triangle.
alignas(64) extern int32_t drawn_rows[kMaxFrameSide][2];
extern constinit bool drawn_keep;
void drawn_clear(int rows);             // rows 0..rows-1 to none

}  // namespace kmx
