// httables.h -- the halftone palette layout and the ordered dither.
//
// Every 8-bit drawing routine turns a colour (r, g, b) at pixel (x, y) into a
// frame-buffer byte with DibDither: each channel is cut to one of six levels,
// rounding up where the channel's remainder beats the 8x8 threshold of the
// pixel, and the cube index r + 6g + 36b is translated to the palette index.
#pragma once
#include <array>
#include <cstdint>

namespace kmx {

namespace detail {
// Bayer matrix of size n (power of two) from B2 = (0 2 / 3 1) by
// B2n = (4Bn 4Bn+2 / 4Bn+3 4Bn+1); entry [row][col].
constexpr int bayer(int n, int row, int col) {
    if (n == 1) return 0;
    int h = n / 2;
    int q = 4 * bayer(h, row % h, col % h);
    int quad = (row >= h ? 2 : 0) + (col >= h ? 1 : 0);
    constexpr int add[4] = {0, 2, 3, 1};
    return q + add[quad];
}
// f(i) for every channel value i.
template <class F>
constexpr std::array<uint8_t, 256> per_channel(F f) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) t[i] = uint8_t(f(i));
    return t;
}
// aHalftone8x8[8i + j] = floor(51 * B[j][i] / 64): i is the column, j the row.
constexpr std::array<uint8_t, 64> halftone_8x8() {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) t[8 * i + j] = uint8_t(51 * bayer(8, j, i) / 64);
    return t;
}
}  // namespace detail

inline constexpr std::array<uint8_t, 256> aDividedBy51 = detail::per_channel([](int i) { return i / 51; });
inline constexpr std::array<uint8_t, 256> aModulo51 = detail::per_channel([](int i) { return i % 51; });
inline constexpr std::array<uint8_t, 6> aTimes6 = {0, 6, 12, 18, 24, 30};
inline constexpr std::array<uint8_t, 6> aTimes36 = {0, 36, 72, 108, 144, 180};
inline constexpr std::array<uint8_t, 64> aHalftone8x8 = detail::halftone_8x8();

// The dither thresholds lie in 0..50: one below the 51 steps of a level.
constexpr int kDitherThresholds = 51;

// The level 0..5 of channel value c (0..255) against threshold d (0..50):
// c / 51, one more where the remainder c % 51 exceeds d.
constexpr unsigned DibLevel(unsigned c, int d) { return aDividedBy51[c] + (aModulo51[c] > d); }

// Every level precomputed, aDitherLevel[d][c] = DibLevel(c, d): one lookup
// per channel for the routines that dither whole rows.
struct dither_levels_s {
    uint8_t lev[kDitherThresholds][256];
    constexpr dither_levels_s() : lev{} {
        for (int d = 0; d < kDitherThresholds; d++)
            for (int c = 0; c < 256; c++) lev[d][c] = uint8_t(DibLevel(unsigned(c), d));
    }
    constexpr const uint8_t* operator[](int d) const { return lev[d]; }
};
inline constexpr dither_levels_s aDitherLevel{};

// Palette index of each colour of the 6x6x6 cube, indexed r + 6g + 36b.
// Each blue level spans two lines of 18 (36 entries): groups of six are
// r = 0..5, for g = 0..2 on the first line and g = 3..5 on the second.
inline constexpr std::array<uint8_t, 216> aWinGHalftoneTranslation = {
    0, 29, 30, 31, 32, 249, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 250, 250, 57, 58, 59, 251,
    60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,
    78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 250, 90, 91, 92, 93, 94,
    95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 227,
    112, 113, 114, 115, 116, 117, 118, 119, 151, 120, 121, 122, 123, 124, 228, 125, 126, 229,
    133, 162, 135, 131, 132, 137, 166, 134, 140, 130, 136, 143, 138, 139, 174, 141, 142, 177,
    129, 144, 145, 146, 147, 148, 149, 150, 157, 152, 153, 154, 155, 156, 192, 158, 159, 160,
    161, 196, 163, 164, 165, 127, 199, 167, 168, 169, 170, 171, 172, 173, 207, 175, 176, 210,
    178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 224, 193, 194, 195,
    252, 252, 197, 198, 128, 253, 252, 200, 201, 202, 203, 204, 205, 206, 230, 208, 209, 231,
    211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 254, 223, 232, 225, 226, 255,
};

// Dither threshold of pixel (x, y); x and y must be >= 0.
inline int DibThreshold(int x, int y) { return aHalftone8x8[((x & 7) << 3) + (y & 7)]; }

// The one dither rule: colour (r, g, b), each 0..255, against threshold d.
inline uint8_t DibDitherT(unsigned r, unsigned g, unsigned b, int d) {
    return aWinGHalftoneTranslation[DibLevel(r, d) + aTimes6[DibLevel(g, d)] +
                                    aTimes36[DibLevel(b, d)]];
}

// Frame-buffer byte for colour (r, g, b) at pixel (x, y).
inline uint8_t DibDither(unsigned r, unsigned g, unsigned b, int x, int y) {
    return DibDitherT(r, g, b, DibThreshold(x, y));
}

// Fills pal[256] (red, green, blue, flags) with the halftone palette: every
// index the translation table names holds its cube colour (51r, 51g, 51b),
// the lowest-numbered cube colour where several share an index; the indices
// the dither never produces hold a grey ramp.
void DibHalftonePalette(uint8_t pal[256][4]);

}  // namespace kmx
