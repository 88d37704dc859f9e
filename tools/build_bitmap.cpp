// build_bitmap.cpp -- the distribution's procedural bitmaps, written as
// plain 24-bit BMP files (bottom row first, rows padded to 4 bytes).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/build_scene.h"

namespace kmx::build {

namespace {

// Paints procedural pictures and packs them as BMP files. Each painter is a pure function from a
// position, u across and v upwards, to a colour with channels around 0 to 255. genbitmap picks one
// painter, calls it at each pixel centre and hands the rows, bottom first, to bmpfile. The
// painters draw their irregularity from fbm, which sums octaves of noise over a hashed lattice;
// there is no stored random state, so the same recipe gives the same bytes.
struct Rgb {
    double r, g, b;
};
// Clamping t lets callers pass ramps that run past either end. Halfway between {60, 110, 50} and
// {90, 140, 60} is {75, 125, 55}.
Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb scale(Rgb a, double s) { return {a.r * s, a.g * s, a.b * s}; }

// The casts to unsigned make negative coordinates and overflowing products wrap modulo 2^32
// instead of being undefined.
uint32_t hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
// The low 24 bits divided by their largest value give 0 to 1, both ends included.
double lattice(int x, int y, int seed) { return (hash(x, y, seed) & 0xffffff) / double(0xffffff); }

// Value noise on a lattice that wraps every `period` cells in x, so a
// panorama or a wrapping map has no seam.
double noise(double x, double y, int period, int seed) {
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    double fx = x - xi, fy = y - yi;
    // In C++ -1 % 4 is -1, so the period is added and the remainder taken again, giving 3. Only x
    // wraps; y does not.
    auto w = [&](int i) { return ((i % period) + period) % period; };
    // Smoothstep: 0, 0.5 and 1 stay put and 0.25 becomes about 0.156. Its slope is zero at both
    // ends, so cell borders show no creases.
    auto sm = [](double t) { return t * t * (3 - 2 * t); };
    double a = lattice(w(xi), yi, seed), b = lattice(w(xi + 1), yi, seed);
    double c = lattice(w(xi), yi + 1, seed), d = lattice(w(xi + 1), yi + 1, seed);
    double u = sm(fx), v = sm(fy);
    return (a + (b - a) * u) * (1 - v) + (c + (d - c) * u) * v;
}
// Fractal sum of octaves; u in 0..1 across the (wrapping) width.
double fbm(double u, double v, int base, int octaves, int seed) {
    double sum = 0, amp = 0.5, norm = 0;
    // Each octave spans exactly its own period across u, so u = 0 and u = 1 meet the same lattice
    // column. Callers may multiply u only by whole numbers if the seam is to stay closed.
    int period = base;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise(u * period, v * period, period, seed + o * 17);
        norm += amp;
        amp *= 0.5;
        period *= 2;
    }
    // Dividing by the summed weights, 0.875 for three octaves, keeps the result within 0 to 1.
    return sum / norm;
}

Rgb landscape(double u, double v) {
    // v: 0 straight down, 0.5 the horizon, 1 straight up.
    const double horizon = 0.5;
    // A fixed v turns the noise into a height profile along u. The ridge lies between 0.515 and
    // 0.615 and the hills between 0.505 and 0.545. The tests below run from the top down, so their
    // order decides what covers what.
    double ridge = horizon + 0.015 + 0.10 * std::pow(fbm(u, 0.3, 4, 5, 11), 1.6);
    double hills = horizon + 0.005 + 0.04 * fbm(u, 0.7, 7, 4, 23);
    if (v > ridge) {
        double t = (v - horizon) / (1 - horizon);
        Rgb sky = mix({200, 220, 240}, {40, 90, 190}, std::pow(t, 0.6));
        // Soft clouds, thinning towards the zenith.
        double c = fbm(u, v * 2.5, 6, 5, 5);
        // Noise below 0.55 gives clear sky. With c = 0.75 and t = 0.5 the cloud weight is 0.6 *
        // 0.5 = 0.3.
        double cloud = std::clamp((c - 0.55) * 3.0, 0.0, 1.0) * (1 - t);
        return mix(sky, {250, 250, 250}, cloud);
    }
    if (v > hills) {
        double shade = 0.75 + 0.25 * fbm(u * 3, v * 6, 8, 3, 31);
        // This point is reached only with hills < v <= ridge, so the divisor is positive; the
        // small term guards a very thin band.
        Rgb rock = mix({110, 115, 140}, {160, 165, 185}, (v - hills) / (ridge - hills + 1e-9));
        // Snow on the highest peaks.
        if (v > horizon + 0.085) rock = mix(rock, {245, 245, 250}, (v - horizon - 0.085) * 40);
        return scale(rock, shade);
    }
    if (v > horizon) {
        double g = fbm(u * 2, v * 4, 10, 3, 41);
        return mix({60, 110, 50}, {90, 140, 60}, g);
    }
    // Ground: fields fading into a darker foreground below.
    double t = (horizon - v) / horizon;
    double g = fbm(u, v * 3, 24, 4, 53);
    Rgb field = mix({90, 140, 60}, {120, 150, 70}, g);
    Rgb earth = mix({110, 90, 60}, {70, 55, 35}, g);
    return mix(field, earth, std::pow(t, 0.7));
}

Rgb checker(double u, double v) {
    // u and v stay below 1 at pixel centres, so the indices run from 0 to 7.
    int cx = static_cast<int>(u * 8), cy = static_cast<int>(v * 8);
    Rgb a{235, 230, 215}, b{40, 60, 120};
    double n = 0.9 + 0.1 * fbm(u, v, 16, 3, 7);
    return scale(((cx + cy) & 1) ? a : b, n);
}

Rgb bricks(double u, double v) {
    const int rows = 8, cols = 4;
    double y = v * rows;
    int row = static_cast<int>(y);
    // Odd rows are shifted by half a brick.
    double x = u * cols + ((row & 1) ? 0.5 : 0.0);
    double fx = x - std::floor(x), fy = y - row;
    // Bricks are 1/4 wide and 1/8 high, so both limits make joints of 0.01 of the picture's side.
    bool mortar = fx < 0.04 || fy < 0.08;
    double n = fbm(u, v, 16, 4, 3);
    if (mortar) return scale({200, 195, 185}, 0.85 + 0.15 * n);
    int bx = static_cast<int>(std::floor(x));
    // In a shifted row the last brick is cut by the edge and has number 4; the mask makes it 0, so
    // both halves share one tone.
    double tone = lattice(bx & 3, row, 9);
    return scale(mix({150, 60, 40}, {190, 90, 60}, tone), 0.8 + 0.2 * n);
}

Rgb marble(double u, double v) {
    double t = fbm(u, v, 4, 6, 19);
    // u * 6 * pi is three full sine periods, which closes the seam; the noise bends the veins.
    double s = 0.5 + 0.5 * std::sin((u * 6 + v * 2 + 5 * t) * M_PI);
    return mix({60, 70, 90}, {235, 235, 240}, std::pow(s, 0.4));
}

Rgb wood(double u, double v) {
    // Rings across u (which runs around a wrapping map), grain along v.
    double t = fbm(u, v * 0.2, 8, 4, 29);
    // From u = 0 to 1 this grows by the whole number 24, so the fraction matches at the seam.
    double ring = u * 24 + 3 * t;
    double f = ring - std::floor(ring);
    // The cube keeps most of a ring light, 0.5 giving 0.125, and darkens it just before the next
    // begins.
    return mix({200, 150, 90}, {120, 70, 35}, std::pow(f, 3));
}

Rgb planet(double u, double v) {
    // 0 at the equator and 1 at either pole.
    double lat = std::abs(v - 0.5) * 2;
    double h = fbm(u, v * 0.5, 6, 6, 37);
    if (lat > 0.86 + 0.05 * h) return {240, 245, 250};
    if (h < 0.52) return mix({10, 40, 120}, {30, 90, 170}, h / 0.52);
    // Noise below 0.52 was sea; the rest is stretched to 0 to 1, so h = 0.76 gives 0.5, where
    // brown begins to replace green.
    double land = (h - 0.52) / 0.48;
    Rgb green = mix({50, 120, 40}, {130, 120, 60}, land * 2);
    if (lat > 0.7) green = mix(green, {200, 200, 190}, (lat - 0.7) * 5);
    return mix(green, {150, 120, 90}, std::clamp((land - 0.5) * 2, 0.0, 1.0));
}

}  // namespace

bool bitmapkind(const std::string& k) {
    return k == "landscape" || k == "checker" || k == "bricks" || k == "marble" || k == "wood" ||
           k == "planet";
}

std::vector<uint8_t> genbitmap(const BitmapRecipe& recipe) {
    // A kind not listed falls through to planet, so names should pass bitmapkind first. A new kind
    // has to be added in both places.
    Rgb (*f)(double, double) = recipe.kind == "landscape" ? landscape
                               : recipe.kind == "checker" ? checker
                               : recipe.kind == "bricks"  ? bricks
                               : recipe.kind == "marble"  ? marble
                               : recipe.kind == "wood"    ? wood
                                                          : planet;
    const int w = recipe.width, h = recipe.height;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Stored bottom row first, so row y is v = y / h from the bottom.
            Rgb c = f((x + 0.5) / w, (y + 0.5) / h);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Clamping comes first because converting an out-of-range double to uint8_t is
            // undefined.
            p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0, 255.0));
        }
    return bmpfile(w, h, rgb);
}

// Expects w * h * 3 bytes in RGB order, bottom row first and without padding.
std::vector<uint8_t> bmpfile(int w, int h, const std::vector<uint8_t>& rgbbottomfirst) {
    // Rounds up to a multiple of 4: a width of 5 needs 15 bytes and gets 16.
    const uint32_t row = static_cast<uint32_t>((w * 3 + 3) & ~3);
    const uint32_t pixels = row * static_cast<uint32_t>(h);
    // The zero fill supplies the row padding and the header fields not set below, among them
    // compression, where 0 means uncompressed.
    std::vector<uint8_t> out(54 + pixels, 0);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = v & 0xff, out[at + 1] = (v >> 8) & 0xff; };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xff;
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, 54 + pixels);
    // Pixels start after the 14-byte file header and the 40-byte info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height tells readers that the bottom row comes first.
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixels);
    put32(38, 2835), put32(42, 2835);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgbbottomfirst[(static_cast<size_t>(y) * w + x) * 3];
            uint8_t* p = &out[54 + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3];
            // BMP stores blue first, so red and blue change places.
            p[0] = s[2], p[1] = s[1], p[2] = s[0];
        }
    return out;
}

}  // namespace kmx::build
