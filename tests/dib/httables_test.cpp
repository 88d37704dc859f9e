// The halftone dither and the palette layout it relies on.
#include <gtest/gtest.h>

#include <set>

#include "dib/httables.h"

namespace kmx {
namespace {

// The threshold picture, y down and x across.
constexpr uint8_t kPrinted[8][8] = {
    {0, 25, 6, 31, 1, 27, 7, 33},   {38, 12, 44, 19, 39, 14, 46, 20},
    {9, 35, 3, 28, 11, 36, 4, 30},  {47, 22, 41, 15, 49, 23, 43, 17},
    {2, 27, 8, 34, 0, 26, 7, 32},   {40, 15, 47, 21, 39, 13, 45, 19},
    {11, 37, 5, 31, 10, 35, 3, 29}, {50, 24, 43, 18, 48, 23, 42, 16},
};

// The table is stored column by column, 8 * x + y, while the picture is indexed [y][x]. For x 1, y
// 0 the threshold 25 is therefore at index 8, and swapping the two would transpose the pattern.
TEST(Halftone, BayerRuleGivesThePrintedThresholds) {
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(aHalftone8x8[8 * x + y], kPrinted[y][x]) << "x " << x << " y " << y;
            EXPECT_EQ(DibThreshold(x, y), kPrinted[y][x]);
        }
}

// A channel's level is value / 51, plus one if the remainder is above the threshold; the table is
// then read at r + 6g + 36b. 128 is 2 x 51 + 26, so threshold 0 gives level 3 and index 3 + 18 +
// 108 = 129, while threshold 47 leaves level 2 and index 86.
TEST(Halftone, DitherCases) {
    struct Case {
        const char* name;
        unsigned r, g, b;
        int x, y;
        int expected;
    } cases[] = {
        {"grey 128 at (0,0): threshold 0, every level 3", 128, 128, 128, 0, 0,
         aWinGHalftoneTranslation[3 + 18 + 108]},
        {"grey 128 at (0,3): threshold 47, every level 2", 128, 128, 128, 0, 3,
         aWinGHalftoneTranslation[2 + 12 + 72]},
        {"remainder equal to the threshold rounds down", 51 + 25, 0, 0, 1, 0,
         aWinGHalftoneTranslation[1]},
        {"remainder above the threshold rounds up", 51 + 26, 0, 0, 1, 0,
         aWinGHalftoneTranslation[2]},
        {"channels keep their places", 255, 0, 0, 5, 5, 249},
        {"pure green", 0, 255, 0, 2, 7, 250},
        {"pure blue", 0, 0, 255, 7, 2, 252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DibDither(c.r, c.g, c.b, c.x, c.y), c.expected);
    }
    // 0 and 255 are multiples of 51. Their remainder 0 is above no threshold, so black and white
    // stay solid at every position.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(DibDither(255, 255, 255, x, y), 255);
            EXPECT_EQ(DibDither(0, 0, 0, x, y), 0);
        }
}

TEST(Halftone, PatternRepeatsEveryEightPixels) {
    const unsigned colours[][3] = {{128, 128, 128}, {10, 200, 77}, {250, 3, 140}, {51, 102, 153}};
    for (const auto& c : colours)
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                uint8_t v = DibDither(c[0], c[1], c[2], x, y);
                ASSERT_EQ(DibDither(c[0], c[1], c[2], x + 8, y + 8), v);
                ASSERT_EQ(DibDither(c[0], c[1], c[2], x + 8, y), v);
                ASSERT_EQ(DibDither(c[0], c[1], c[2], x, y + 8), v);
            }
}

// 254 is 4 x 51 + 50 and may round up to 5, while 255 is already at 5 with remainder 0 and cannot.
// A blue level of 6 would read the translation table at 216 or beyond, past the cube's last index,
// 5 + 30 + 180 = 215.
TEST(Halftone, LevelsStayInTheCube) {
    for (int c = 0; c < 256; c++)
        for (uint8_t d : aHalftone8x8) ASSERT_LE(aDividedBy51[c] + (aModulo51[c] > d), 5) << c;
}

TEST(Halftone, IndicesTheDitherNeverProduces) {
    std::set<int> produced(aWinGHalftoneTranslation.begin(), aWinGHalftoneTranslation.end());
    for (int i = 0; i < 256; i++) {
        // These two ranges are 28 + 16 = 44 entries. The other 212 are the 216 cube colours less
        // the four that share an entry with another.
        bool free = (i >= 1 && i <= 28) || (i >= 233 && i <= 248);
        EXPECT_EQ(produced.count(i), free ? 0u : 1u) << "index " << i;
    }
}

TEST(Halftone, PaletteHoldsTheCubeColours) {
    uint8_t pal[256][4];
    DibHalftonePalette(pal);
    struct Named {
        int index;
        uint8_t r, g, b;
    } named[] = {{0, 0, 0, 0},       {255, 255, 255, 255}, {250, 0, 255, 0},
                 {252, 0, 0, 255},   {249, 255, 0, 0},     {251, 255, 255, 0},
                 {253, 255, 0, 255}, {254, 0, 255, 255}};
    for (const Named& n : named) {
        SCOPED_TRACE(n.index);
        EXPECT_EQ(pal[n.index][0], n.r);
        EXPECT_EQ(pal[n.index][1], n.g);
        EXPECT_EQ(pal[n.index][2], n.b);
    }
    // An exact cube colour dithers to itself everywhere, except the four
    // that share the pure green and pure blue entries.
    int shared = 0;
    for (int b = 0; b < 6; b++)
        for (int g = 0; g < 6; g++)
            for (int r = 0; r < 6; r++) {
                // r and g also serve as the position, to vary it. Multiples of 51 have remainder
                // 0, so the threshold cannot change the result.
                uint8_t i = DibDither(51 * r, 51 * g, 51 * b, r, g);
                bool exact = pal[i][0] == 51 * r && pal[i][1] == 51 * g && pal[i][2] == 51 * b;
                if (!exact) {
                    shared++;
                    EXPECT_TRUE(i == 250 || i == 252) << r << g << b;
                }
            }
    EXPECT_EQ(shared, 4);
}

}  // namespace
}  // namespace kmx
