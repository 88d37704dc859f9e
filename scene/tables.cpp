// tables.cpp -- calctext: a material's shading, highlight, transparency and
// sampling tables; the background bitmap that reflective materials share.
//
// Ramps run in 16.16: the accumulator starts at start * 65536 + 32768 and
// each row stores accumulator >> 16, then adds the step. Every parameter
// that sizes a ramp is clamped first so that a ramp never leaves its table
// and never divides by zero; values inside those ranges are left as they
// are, so their tables come out exactly as the rules give them.
#include "scene/tables.h"

#include <cmath>
#include <cstring>
#include <string>

#include "scene/model.h"
#include "scene/report.h"
#include "scene/settings.h"

namespace kmx {

namespace {

constexpr int kCoordSteps = 16384;   // texture coordinates 0..16383
constexpr int kTurn = 10922;         // one turn of a wrapping map

// trunc(f * 255) clamped to lo..hi; NaN gives lo.
int scaled255(float f, int lo, int hi) {
    if (!(f * 255.0f >= static_cast<float>(lo))) return lo;
    if (f * 255.0f >= static_cast<float>(hi)) return hi;
    return static_cast<int>(f * 255.0f);
}

// A 24-bit block the tables can address: anything else is treated as missing.
bool sampleable(const BITMAPINFOHEADER* bi) {
    return bi && bi->biBitCount == 24 && bi->biWidth > 0 && bi->biHeight > 0;
}

void releaseowned(mem_texture_s& t) {
    if (t.pdibmap && t.pdibdel == 1) DibFree(t.pdibmap);
    t.pdibmap = nullptr;
    t.pdibdel = 0;
}

void shading(mem_texture_s& t) {
    if (!t.litear) t.litear = new litea;
    // Below n0 a surface shows only its ambient level. n0 = 255 would make
    // the ramp's divisor 0: brilliance >= 1 keeps a one-row ramp at 254.
    int n0 = scaled255(t.brilliance, 0, 254);
    int as = t.ambient & 31, ds = t.diffuse & 31;
    for (int c = 0; c < 256; c++) {
        int a = c >> as, d = c >> ds;
        for (int s = 0; s < n0; s++) t.litear->lti[s][c] = static_cast<uint8_t>(a);
        int step = ((d - a) * 65536) / (255 - n0);   // |d - a| <= 255: fits in 32 bits
        int acc = a * 65536 + 32768;
        for (int s = n0; s < 256; s++, acc += step) t.litear->lti[s][c] = static_cast<uint8_t>(acc >> 16);
    }
}

void highlight(mem_texture_s& t) {
    if (!t.hilitear) t.hilitear = new hilitea;
    // The table has 32 rows: a ramp longer than that would run past it.
    float f = t.highlights * 31.0f;
    int n = !(f >= 0.0f) ? 0 : f >= 32.0f ? 32 : static_cast<int>(f);
    for (int c = 0; c < 256; c++) {
        if (n == 0) {
            // No ramp at all. Row 0 stays the identity: the rasterizers read
            // row 0 for every pixel without a highlight.
            t.hilitear->hli[0][c] = c;
            for (int h = 1; h < 32; h++) t.hilitear->hli[h][c] = 255;
            continue;
        }
        int step = ((255 - c) * 65536) / n;
        int acc = c * 65536 + 32768;
        for (int h = 0; h < n; h++, acc += step) t.hilitear->hli[h][c] = acc >> 16;
        for (int h = n; h < 32; h++) t.hilitear->hli[h][c] = 255;
    }
}

void transparency(mem_texture_s& t) {
    litea** tab[3] = {&t.transrr, &t.transrg, &t.transrb};
    const int col[3] = {t.color.red, t.color.green, t.color.blue};
    // trans to 0..1 and opacity to 0..trans keep 0 <= t0 <= t1 <= 255.
    int t1 = scaled255(t.trans, 0, 255);
    int t0 = scaled255(t.opacity, 0, t1);
    for (int k = 0; k < 3; k++) {
        if (!*tab[k]) *tab[k] = new litea;
        auto& lti = (*tab[k])->lti;
        const int m = col[k];
        for (int b = 0; b < 256; b++) {
            float blend = static_cast<float>(m) * (1.0f - t.trans_th) + static_cast<float>(b) * t.trans_th;
            // A weight outside 0..1 can push the blend out of a byte.
            if (!(blend >= 0.0f)) blend = 0.0f;
            if (blend > 255.0f) blend = 255.0f;
            int full = static_cast<int>(blend);
            for (int s = 0; s < t0; s++) lti[s][b] = static_cast<uint8_t>(m);
            if (t1 > t0) {
                int step = (static_cast<int>(blend - static_cast<float>(m)) * 65536) / (t1 - t0);
                int acc = m * 65536 + 32768;
                for (int s = t0; s < t1; s++, acc += step) lti[s][b] = static_cast<uint8_t>(acc >> 16);
            }
            for (int s = t1; s < 256; s++) lti[s][b] = static_cast<uint8_t>(full);
        }
    }
}

void rowtable(mem_texture_s& t, int yfreq) {
    if (!t.textay) t.textay = new texta;
    BITMAPINFOHEADER* bi = t.pdibmap;
    const int64_t h = bi->biHeight;
    uint8_t* base = DibPixels(bi);
    const int64_t rs = DibRowSize(bi);
    for (int v = 0; v < kCoordSteps; v++)
        t.textay->ap[v] = base + ((h * v * yfreq / kCoordSteps) % h) * rs;
}

// A texture map sampled x_freq times across and y_freq times up: planar maps
// over the whole coordinate range, the wrapping ones once per turn (the
// columns repeat past it, where a triangle across the seam reaches). The
// products w * u * x_freq reach 2^31 for wide bitmaps repeated often: 64 bits.
void mapaddresses(mem_texture_s& t) {
    if (!t.textax) t.textax = new textia;
    const int64_t w = t.pdibmap->biWidth;
    if (t.map_type == 1) {
        for (int u = 0; u < kCoordSteps; u++)
            t.textax->api[u] = static_cast<int32_t>(3 * ((w * u * t.x_freq / kCoordSteps) % w));
    } else {
        for (int u = 0; u < kTurn; u++)
            t.textax->api[u] = static_cast<int32_t>(3 * ((w * u * t.x_freq / kTurn) % w));
        for (int u = kTurn; u < kCoordSteps; u++) t.textax->api[u] = t.textax->api[u - kTurn];
    }
    rowtable(t, t.y_freq);
}

void reflection(mem_texture_s& t) {
    if (!loadbgmapraw()) {
        std::string text = "File " + sbackgroundbmp + " not found";
        kmx_message_box(text.c_str(), "Map Not Found");
        t.reflection = 0.0f;
        return;
    }
    const bool tint = t.reflection < 0.99f;
    releaseowned(t);
    if (tint) {
        BITMAPINFOHEADER* nb = DibCreate(24, bgmapraw->biWidth, bgmapraw->biHeight);
        if (!nb) {
            t.reflection = 0.0f;
            return;
        }
        // The copy takes the background's header, normalised to the block
        // DibCreate made: a colour table or a bit-field header of the
        // original would move the pixels past the end of this block.
        uint32_t image = nb->biSizeImage;
        std::memcpy(nb, bgmapraw, sizeof(BITMAPINFOHEADER));
        nb->biSize = 40;
        nb->biClrUsed = 0;
        nb->biCompression = 0;
        nb->biSizeImage = image;
        t.pdibmap = nb;
        t.pdibdel = 1;
    } else {
        t.pdibmap = bgmapraw;
        t.pdibdel = 0;
    }
    if (!t.textax) t.textax = new textia;
    const int64_t w = t.pdibmap->biWidth;
    for (int u = 0; u < kTurn; u++) t.textax->api[u] = static_cast<int32_t>(3 * (w * u / kTurn));
    for (int u = kTurn; u < kCoordSteps; u++)
        t.textax->api[u] = static_cast<int32_t>(3 * (w * (u - kTurn) / kTurn));
    rowtable(t, 1);
    if (!tint) return;
    const int bw = bgmapraw->biWidth, bh = bgmapraw->biHeight;
    const uint8_t* src = DibPixels(bgmapraw);
    uint8_t* dst = DibPixels(t.pdibmap);
    const uint32_t srs = DibRowSize(bgmapraw), drs = DibRowSize(t.pdibmap);
    const float mr = t.color.red, mg = t.color.green, mb = t.color.blue;
    auto byte = [](float v) {   // a strength above 1 makes f negative
        int i = static_cast<int>(v);
        return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    };
    for (int y = 0; y < bh; y++) {
        const uint8_t* s = src + static_cast<size_t>(y) * srs;
        uint8_t* d = dst + static_cast<size_t>(y) * drs;
        for (int x = 0; x < bw; x++, s += 3, d += 3) {
            float L = static_cast<float>(s[0] + s[1] + s[2]) * (1.0f / 768.0f);
            float f = 1.0f - (1.0f - L) * t.reflection;
            d[2] = byte(mr * f);
            d[1] = byte(mg * f);
            d[0] = byte(mb * f);
        }
    }
}

}  // namespace

void calctext() {
    if (!ohap || ohap->type != kObjTexture) return;
    mem_texture_s& t = ohap->t.texture;
    if (t.map_type >= 1) {
        auto* m = pa_get<mem_object_header_s>(&maps, t.map_no);
        if (!m || !sampleable(m->t.map.pdibmap)) t.map_type = 0;
    }
    shading(t);
    highlight(t);
    // Tables made from these (the renderer's smooth_table) are made again.
    static unsigned stamps = 0;
    t.tables_stamp = ++stamps;
    if (t.trans != 0.0f && t.map_type == 0) transparency(t);
    if (t.map_type >= 1) {
        releaseowned(t);
        t.pdibmap = pa_get<mem_object_header_s>(&maps, t.map_no)->t.map.pdibmap;
        t.pdibdel = 0;
        mapaddresses(t);
    }
    if (t.reflection > 0.0f && t.map_type == 0) reflection(t);
}

bool loadbgmapraw() {
    if (!bgmapraw && !sbackgroundbmp.empty()) {
        bgmapraw = DibOpenFile(sbackgroundbmp.c_str());
        if (bgmapraw && !sampleable(bgmapraw)) {
            DibFree(bgmapraw);
            bgmapraw = nullptr;
        }
    }
    return bgmapraw != nullptr;
}

void releasebgmapraw() {
    DibFree(bgmapraw);
    bgmapraw = nullptr;
}

}  // namespace kmx
