// background.cpp -- the background fill: the one routine besides the
// rasterizers that writes every pixel of the frame.
#include "render/list/background.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dib/bigblock.h"
#include "dib/framebuf.h"
#include "dib/httables.h"
#include "dib/utils.h"
#include "render/math/math.h"
#include "render/raster/raster.h"
#include "scene/settings.h"
#include "scene/tables.h"

namespace kmx {

uint8_t* bgmap = nullptr;
int bgx = 0, bgy = 0, bgxrep = 1;
float fovx = 0.0f, fovy = 0.95993f;
float CamMaxTilt = 0.0f;

namespace {

// One solid row per dither row phase, built at each solid fill from the 64
// halftone indices of the colour; picw is a multiple of 16, so a row is a
// whole number of 8-pixel patterns.
uint8_t solidrow[8][kMaxFrameSide];

// The usable background bitmap, loading it on first need. Null when it
// cannot be had; the frames then show the solid colour.
const BITMAPINFOHEADER* backgroundbitmap() {
    if (!loadbgmapraw()) return nullptr;
    const BITMAPINFOHEADER* bi = bgmapraw;
    if (!bi || bi->biBitCount != 24 || bi->biWidth < 1 || bi->biHeight < 1) return nullptr;
    return bi;
}

void releasemap() {
    bigblock_free(bgmap);
    bgmap = nullptr;
    bgx = bgy = 0;
}

void solidrows() {
    uint8_t pat[8][8];   // [y & 7][x & 7]
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) pat[y][x] = DibDither(bgred & 255, bggreen & 255, bgblue & 255, x, y);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < picw; x += 8) std::memcpy(&solidrow[y][x], pat[y], 8);
}

// The frame's panorama window, worked out once per frame; solid when the
// frame shows the solid colour.
struct Window {
    bool solid;
    int sbx, sby;                       // panorama column of frame column 0, row of frame row n = 0
    bool upward;                        // frame row n is buffer row n (else pich - 1 - n)
};
Window g_window;

// The marks left all 0 by the frame before (the plane and its size they
// were left in), and whether this fill may therefore leave them.
struct ClearMarks {
    const uint8_t* plane = nullptr;
    size_t size = 0;
};
ClearMarks g_clearmarks;
bool g_keepmarks = false;

// What a fill wrote: the plane and the background it showed. A frame whose
// fill would write the same as the last one's, on a frame nobody else wrote
// since, needs the background again only where the last frame's triangles
// drew (drawn_rows).
struct FillKey {
    const uint8_t* plane = nullptr;
    const uint8_t* marks = nullptr;
    int w = 0, h = 0;
    bool solid = false;
    int red = 0, green = 0, blue = 0;   // solid
    const uint8_t* map = nullptr;       // panorama
    uint64_t mapserial = 0;
    int bgx = 0, bgy = 0, sbx = 0, sby = 0;
    bool upward = false;
    bool operator==(const FillKey&) const = default;
};
FillKey g_lastfill;
const uint8_t* g_keptplane = nullptr;   // the plane whose owner lets fills keep its background
bool g_drawnvalid = false;              // drawn_rows holds all the last frame drew after g_lastfill
bool g_partial = false;                 // this frame's fill restores only g_before
uint64_t g_mapserial = 0;               // counts the panoramas createbg made
alignas(64) int32_t g_before[kMaxFrameSide][2];   // the last frame's drawn columns
int32_t g_changes[kMaxFrameSide][2];

// Buffer row y of the background over columns c0..c1-1, and their
// transparency marks cleared.
void fillcolumns(int y, int c0, int c1) {
    const size_t n = size_t(c1 - c0);
    if (transa && !g_keepmarks) std::memset(transa + size_t(y) * size_t(picw) + c0, 0, n);
    const Window& w = g_window;
    if (w.solid) {
        std::memcpy(yaddar[y] + c0, solidrow[y & 7] + c0, n);
        return;
    }
    // Rows the panorama does not reach keep what they show.
    const int64_t p = int64_t(w.sby) + (w.upward ? y : pich - 1 - y);
    if (p < 0 || p >= bgy - 1) return;
    uint8_t* row = yaddar[y];
    const uint8_t* src = bgmap + size_t(p) * size_t(bgx);
    // The rows are filled in turn, each from a panorama row bgx bytes from
    // the last (up or down it): a jump the processor's own prefetching does
    // not follow, so the row after next is asked for now.
    if (!g_partial) {
        const int64_t q = p + (w.upward ? 2 : -2);
        if (q >= 0 && q < bgy - 1) {
            const uint8_t* ahead = bgmap + size_t(q) * size_t(bgx) + w.sbx;
            const int m = std::min(picw, bgx - w.sbx);
            for (int c = 0; c < m; c += 64) __builtin_prefetch(ahead + c);
        }
    }
    // Frame column i shows panorama column (sbx + i) mod bgx: one copy,
    // two across the seam, more only when the panorama is narrower than
    // the frame.
    int col = int((int64_t(w.sbx) + c0) % bgx), i = c0;
    while (i < c1) {
        int len = std::min(bgx - col, c1 - i);
        std::memcpy(row + i, src + col, size_t(len));
        i += len;
        col = 0;
    }
}

// Buffer row y of the background: the whole row, or after a frame on the
// same background only the columns that frame drew.
void fillrow(int y) {
    if (!g_partial) return fillcolumns(y, 0, picw);
    const int32_t lo = g_before[y][0], hi = g_before[y][1];
    if (lo <= hi) fillcolumns(y, lo, hi + 1);
}

}  // namespace

void calcmaxt() {
    fovy = 0.95993f;
    fovx = float(picw) * fovy / float(pich);
    CamMaxTilt = 1.5708f - fovy / 2.0f;
}

void createbg() {
    calcmaxt();
    const BITMAPINFOHEADER* bi = backgroundbitmap();
    if (!bi) {
        releasemap();
        return;
    }
    const double aspect = double(float(bi->biWidth) / float(bi->biHeight));

    bgy = int(kPiDouble / fovy * pich);
    // No k may win (every error >= 1000, or NaN): the panorama then holds
    // the bitmap once.
    bgxrep = 1;
    double best = 1000.0;
    auto width = [](int k) { return int(2.0 * kPiDouble / fovx * picw / k); };
    for (int k = 1; k <= 9; k++) {
        double err = std::fabs(double(width(k)) / bgy - aspect) / aspect;
        if (err < best) {
            best = err;
            bgxrep = k;
        }
    }
    bgx = width(bgxrep);
    while (bgx <= picw && bgxrep >= 2) {
        bgxrep--;
        bgx = width(bgxrep);
    }

    bigblock_free(bgmap);
    bgmap = static_cast<uint8_t*>(bigblock_alloc(size_t(bgx) * size_t(bgy)));
    g_mapserial++;
    if (!bgmap) throw std::bad_alloc();

    // Nearest-lower sampling; the products exceed 32 bits for wide bitmaps.
    const int64_t sw = bi->biWidth - 1, sh = bi->biHeight - 1;
    const uint8_t* pix = DibPixels(bi);
    const size_t rowsize = DibRowSize(bi);
    // Source byte offset of each panorama column, and per dither phase the
    // channel's level already placed at its weight in the cube index.
    int* colofs = new int[size_t(bgx)];
    for (int c = 0; c < bgx; c++) colofs[c] = int(sw * c / bgx) * 3;
    static uint8_t qr[kDitherThresholds][256], qg[kDitherThresholds][256], qb[kDitherThresholds][256];
    for (int d = 0; d < kDitherThresholds; d++)
        for (int v = 0; v < 256; v++) {
            const int q = aDitherLevel[d][v];
            qr[d][v] = uint8_t(q);
            qg[d][v] = aTimes6[q];
            qb[d][v] = aTimes36[q];
        }
    for (int r = 0; r < bgy; r++) {
        const uint8_t* src = pix + size_t(sh * r / bgy) * rowsize;
        uint8_t* dst = bgmap + size_t(r) * size_t(bgx);
        for (int c = 0; c < bgx; c++) {
            const uint8_t* p = src + colofs[c];
            int d = DibThreshold(c, r);
            dst[c] = aWinGHalftoneTranslation[qr[d][p[2]] + qg[d][p[1]] + qb[d][p[0]]];
        }
    }
    delete[] colofs;
}

void dobackground() {
    // Only a frame straight after the one that reported its marks unused
    // leaves them; the report holds for one fill.
    g_keepmarks = transa && g_clearmarks.plane == transa && g_clearmarks.size == size_t(picw) * size_t(pich);
    g_clearmarks = {};
    Window& w = g_window;
    w.solid = sbackground != 2 || !bgmap || bgx < 1 || bgy < 1;
    if (w.solid) {
        solidrows();
    } else {
        const double dx = double(tarx) - camx, dy = double(tary) - camy, dz = double(tarz) - camz;
        const double el = std::atan(dz / std::sqrt(dx * dx + dy * dy));
        w.sby = dtoi((el + kPiDouble / 2 - fovy * 0.5) * (1.0 / kPiDouble) * bgy);

        double az;
        if (tarx != camx) {
            az = std::atan(dy / dx);
            if (tarx < camx) az += kPiDouble;
            if (az < 0.0) az += 2.0 * kPiDouble;
        } else {
            az = tary > camy ? kPiDouble / 2 : 3.0 * kPiDouble / 2;
        }
        double f = (fovx * 0.5 + az) * (1.0 / (2.0 * kPiDouble)) * bgxrep;
        f = f - std::trunc(f);
        // f lies in [0, 1), so sbx in (0, bgx]; bgx itself starts at column 0.
        int sbx = dtoi(bgx * (1.0 - f));
        sbx %= bgx;
        if (sbx < 0) sbx += bgx;
        w.sbx = sbx;
        w.upward = (Orientation == 0) == (iminv == 0);
    }
    FillKey key{yaddar[0], transa, picw, pich, w.solid};
    if (w.solid) {
        key.red = bgred, key.green = bggreen, key.blue = bgblue;
    } else {
        key.map = bgmap, key.mapserial = g_mapserial;
        key.bgx = bgx, key.bgy = bgy, key.sbx = w.sbx, key.sby = w.sby, key.upward = w.upward;
    }
    drawn_keep = key.plane && key.plane == g_keptplane;
    g_partial = drawn_keep && g_drawnvalid && key == g_lastfill;
    if (g_partial) std::memcpy(g_before, drawn_rows, sizeof(drawn_rows[0]) * size_t(pich));
    g_lastfill = key;
    g_drawnvalid = false;
    if (drawn_keep) drawn_clear(pich);
    // kmx render's helpers fill the rows of their own bands.
    if (raster_rows(fillrow)) return;
    for (int y = 0; y < pich; y++) fillrow(y);
}

void framedrawn() { g_drawnvalid = drawn_keep; }

void keepbackground(const uint8_t* plane) {
    g_keptplane = plane;
    g_drawnvalid = false;
    drawn_keep = false;                 // until a fill of that plane
}

const int32_t (*framechanges())[2] {
    if (!g_drawnvalid || !g_partial) return nullptr;
    for (int y = 0; y < pich; y++) {
        g_changes[y][0] = std::min(g_before[y][0], drawn_rows[y][0]);
        g_changes[y][1] = std::max(g_before[y][1], drawn_rows[y][1]);
    }
    return g_changes;
}

void marksunused() { g_clearmarks = {transa, size_t(picw) * size_t(pich)}; }

void forgetframe() {
    g_clearmarks = {};
    g_drawnvalid = false;
}

void deletebg() { releasemap(); }

}  // namespace kmx
