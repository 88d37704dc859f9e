// Loading BMP data into packed 24-bit blocks, and empty blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "dib/bmp_writer.h"
#include "support/tempdir.h"
#include "dib/reader.h"
#include "dib/utils.h"

namespace kmx {
namespace {

using test::BmpFile;
using test::pad_rows;
using test::poke32;
using test::write_bmp;
using test::make_temp_dir;
using ::testing::HasSubstr;

// Lets a Dib own a block from any of the loader's entry points and from DibCreate. unique_ptr does
// not call the deleter for null, so a failed load is simply an empty Dib.
struct DibDeleter {
    void operator()(BITMAPINFOHEADER* bi) const { DibFree(bi); }
};
using Dib = std::unique_ptr<BITMAPINFOHEADER, DibDeleter>;

// Gives an empty Dib on failure, with the reason in DibLastError(), which starts with the given
// name. The block does not refer to the data passed in: callers hand over a temporary vector and
// read the block after it is gone.
Dib load(const std::vector<uint8_t>& data, const char* name = "t.bmp") {
    return Dib(DibOpenMemory(data.data(), data.size(), name));
}

// Blue, green, red of pixel x in row r (bottom row 0) of a 24-bit block.
std::array<int, 3> px(const BITMAPINFOHEADER* bi, int x, int r) {
    // The row offset is computed in size_t so that a large block does not overflow 32 bits. In a
    // 3-wide block, pixel 2 of row 1 is at 12 + 6 = 18.
    const uint8_t* p = DibPixels(bi) + size_t(r) * DibRowSize(bi) + 3 * x;
    return {p[0], p[1], p[2]};
}

// The form every converted bitmap ends in, whatever its source depth: a 40-byte header, no colour
// table, positive height and padded 24-bit rows. A 24-bit file that brings a colour table keeps it
// and does not fit this check.
void expect_plain24(const BITMAPINFOHEADER* bi, int w, int h) {
    EXPECT_EQ(bi->biSize, 40u);
    EXPECT_EQ(bi->biWidth, w);
    EXPECT_EQ(bi->biHeight, h);
    EXPECT_EQ(bi->biBitCount, 24);
    EXPECT_EQ(bi->biCompression, 0u);
    EXPECT_EQ(bi->biClrUsed, 0u);
    EXPECT_EQ(bi->biSizeImage, DibRowSize(bi) * uint32_t(h));
    EXPECT_EQ(DibPixels(bi), reinterpret_cast<const uint8_t*>(bi) + 40);
}

// Width 3, height 2, 24 bits: rows of 9 bytes padded to 12.
BmpFile rgb24() {
    BmpFile f;
    f.width = 3, f.height = 2;
    // The bytes count from 1 to 18, so a misplaced one is noticed. The complete file is 14 + 40 +
    // 24 = 78 bytes, and several tests below rely on those offsets.
    f.pixels = pad_rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}, 12);
    return f;
}

// 4-entry palette: black, red, green, blue-ish.
std::vector<uint8_t> palette4() { return {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 200, 100, 50, 0}; }

TEST(DibLoad, Rgb24LoadsAsStoredWithImageSizeFilledIn) {
    std::vector<uint8_t> file = write_bmp(rgb24());
    Dib bi = load(file);
    ASSERT_TRUE(bi) << DibLastError();
    EXPECT_EQ(DibRowSize(bi.get()), 12u);
    EXPECT_EQ(bi->biSizeImage, 24u);
    // The block is the file's information header (image size filled in)
    // followed by its pixels, byte for byte.
    std::vector<uint8_t> expected(file.begin() + 14, file.end());
    // Offset 20 of the information header is the image size. The file stores 0 there and the
    // loader fills in 2 rows x 12 = 24.
    poke32(expected, 20, 24);
    // The sizes have to agree first, or the comparison below could read past the end of the block.
    ASSERT_EQ(bi->biSize + bi->biSizeImage, expected.size());
    EXPECT_EQ(0, std::memcmp(bi.get(), expected.data(), expected.size()));

    // Without the file header the data loads to the same block.
    BmpFile bare = rgb24();
    // Without a file header there is no pixel offset to follow, so the pixels are taken from right
    // behind the information header.
    bare.file_header = false;
    Dib same = load(write_bmp(bare));
    ASSERT_TRUE(same) << DibLastError();
    EXPECT_EQ(0, std::memcmp(same.get(), expected.data(), expected.size()));
}

TEST(DibLoad, Rgb24KeepsItsColourTable) {
    BmpFile f = rgb24();
    f.clr_used = 2;
    f.palette = {9, 9, 9, 0, 8, 8, 8, 0};
    Dib bi = load(write_bmp(f));
    ASSERT_TRUE(bi) << DibLastError();
    EXPECT_EQ(bi->biClrUsed, 2u);
    // Two entries of 4 bytes sit between header and pixels, 40 + 8 = 48. Code that assumes the
    // pixels start at 40 would read the table; DibPixels accounts for it.
    EXPECT_EQ(DibPixels(bi.get()), reinterpret_cast<const uint8_t*>(bi.get()) + 48);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(bi.get())[44], 8);
    EXPECT_EQ(px(bi.get(), 0, 0), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(px(bi.get(), 2, 1), (std::array<int, 3>{16, 17, 18}));
}

TEST(DibLoad, Os2CoreHeaderWithEightBits) {
    BmpFile f;
    f.header_size = 12;
    f.bits = 8;
    f.width = 2, f.height = 1;
    // Entry i is blue i, green 255 - i, red 7, so each index gives a colour of its own. The writer
    // drops the fourth byte for this header size.
    for (int i = 0; i < 256; i++) f.palette.insert(f.palette.end(), {uint8_t(i), uint8_t(255 - i), 7, 0});
    f.gap = {0xee, 0xee};  // the pixel offset, not the table's end, says where pixels start
    f.pixels = {3, 250, 0, 0};
    std::vector<uint8_t> file = write_bmp(f);

    ByteReader rd(file.data(), file.size(), "os2.bmp");
    // Reads only the header and table. The 12-byte header comes back as a 40-byte one and the
    // 3-byte entries are widened to 4, so later code deals with one layout.
    Dib info(DibReadBitmapInfo(rd));
    ASSERT_TRUE(info) << DibLastError();
    EXPECT_EQ(info->biSize, 40u);
    EXPECT_EQ(info->biWidth, 2);
    EXPECT_EQ(info->biBitCount, 8);
    EXPECT_EQ(info->biClrUsed, 256u);
    // Two 8-bit pixels are padded to a 4-byte row.
    EXPECT_EQ(info->biSizeImage, 4u);
    const uint8_t* table = reinterpret_cast<const uint8_t*>(info.get()) + 40;
    EXPECT_EQ(table[4 * 255 + 0], 255);
    EXPECT_EQ(table[4 * 255 + 1], 0);
    EXPECT_EQ(table[4 * 255 + 2], 7);
    EXPECT_EQ(table[4 * 255 + 3], 0);
    // The reader is left at the first pixel byte: file header 14, information header 12, 256
    // entries x 3 = 768, and the gap of 2.
    EXPECT_EQ(rd.offset(), 14u + 12 + 768 + 2);

    Dib bi = load(file);
    ASSERT_TRUE(bi) << DibLastError();
    expect_plain24(bi.get(), 2, 1);
    EXPECT_EQ(px(bi.get(), 0, 0), (std::array<int, 3>{3, 252, 7}));
    EXPECT_EQ(px(bi.get(), 1, 0), (std::array<int, 3>{250, 5, 7}));
}

TEST(DibLoad, HeaderlessPalettePixelsFollowTheTable) {
    BmpFile f;
    f.file_header = false;
    // The colour count has to be given: 0 would stand for a full table of 256 entries at this
    // depth, and the file holds only 4. The pixels then start at 40 + 4 x 4 = 56.
    f.bits = 8, f.width = 1, f.height = 1, f.clr_used = 4;
    f.palette = palette4();
    f.pixels = {3, 0, 0, 0};
    Dib bi = load(write_bmp(f));
    ASSERT_TRUE(bi) << DibLastError();
    EXPECT_EQ(px(bi.get(), 0, 0), (std::array<int, 3>{200, 100, 50}));
}

// Packed pixels are read from the high bits down: 0b10110000 gives 1, 0, 1, 1, 0 and the byte 0x12
// gives 1, then 2. An index the table does not hold, such as 200 with 4 entries, becomes black and
// does not fail the load.
TEST(DibLoad, PaletteDepthsConvertTo24) {
    struct Case {
        const char* name;
        uint16_t bits;
        std::vector<uint8_t> row;   // width 5, one stored row, unpadded
        int index[5];               // palette index of each pixel
    } cases[] = {
        {"1 bit", 1, {0b10110000}, {1, 0, 1, 1, 0}},
        {"4 bits", 4, {0x12, 0x30, 0x20}, {1, 2, 3, 0, 2}},
        {"8 bits, index beyond the table is black", 8, {3, 2, 1, 0, 200}, {3, 2, 1, 0, -1}},
    };
    const std::vector<uint8_t> pal = palette4();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile f;
        f.bits = c.bits, f.width = 5, f.height = 2, f.clr_used = 4;
        f.palette = pal;
        // The second row is all index 0, which is black, so pixels spilling over from the first
        // row would be seen.
        std::vector<uint8_t> zero(c.row.size(), 0);
        // Rounds the row up to whole 32-bit words. Five pixels take 4 bytes at 1 and 4 bits, and 8
        // bytes at 8 bits.
        f.pixels = pad_rows({c.row, zero}, 4 * ((c.bits * 5 + 31) / 32));
        Dib bi = load(write_bmp(f));
        ASSERT_TRUE(bi) << DibLastError();
        expect_plain24(bi.get(), 5, 2);
        for (int x = 0; x < 5; x++) {
            int i = c.index[x];
            std::array<int, 3> want = {0, 0, 0};
            if (i >= 0) want = {pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]};
            EXPECT_EQ(px(bi.get(), x, 0), want) << "x " << x;
            EXPECT_EQ(px(bi.get(), x, 1), (std::array<int, 3>{0, 0, 0}));
        }
    }
}

// Stored pixels are little-endian and each field is stretched to 0..255. In the 5-6-5 case the
// bytes 0x20, 0x84 form 0x8420: red 16 of 31 gives 132, green 33 of 63 gives 134, blue 0. In the
// V5 case the word is 0x04030201, so the masks pick red 4, green 3 and blue 2, and the alpha byte
// 1 is dropped.
TEST(DibLoad, BitFieldsAndDirectDepthsConvertTo24) {
    struct Case {
        const char* name;
        uint32_t header_size, compression;
        uint16_t bits;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixel;           // one stored pixel
        std::array<int, 3> bgr;
    } cases[] = {
        {"32 bits plain", 40, 0, 32, {}, {10, 20, 30, 99}, {10, 20, 30}},
        {"32-bit fields after a 40-byte header, red in the low byte", 40, 3, 32,
         {0x000000ff, 0x0000ff00, 0x00ff0000}, {10, 20, 30, 99}, {30, 20, 10}},
        {"32-bit fields in a V5 header", 124, 3, 32,
         {0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff}, {1, 2, 3, 4}, {2, 3, 4}},
        {"alpha bit fields", 40, 6, 32, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
         {5, 6, 7, 8}, {5, 6, 7}},
        {"16 bits plain is 5-5-5", 40, 0, 16, {}, {0x1f, 0x7c}, {255, 0, 255}},
        {"16-bit 5-6-5 fields in a V4 header", 108, 3, 16, {0xf800, 0x07e0, 0x001f},
         {0x20, 0x84}, {0, 134, 132}},
        {"V5 header, 24 bits", 124, 0, 24, {}, {7, 8, 9}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile f;
        f.header_size = c.header_size, f.compression = c.compression, f.bits = c.bits;
        f.masks = c.masks;
        f.width = 1, f.height = 1;
        f.pixels = c.pixel;
        // One pixel takes 2 to 4 bytes, but a stored row is at least 4, so the shorter ones are
        // padded.
        f.pixels.resize(4, 0);
        Dib bi = load(write_bmp(f));
        ASSERT_TRUE(bi) << DibLastError();
        expect_plain24(bi.get(), 1, 1);
        EXPECT_EQ(px(bi.get(), 0, 0), c.bgr);
    }
}

// A negative height means the top row is stored first. The block has a positive height and keeps
// the bottom row first, so the last stored row becomes row 0.
TEST(DibLoad, TopDownRowsAreFlipped) {
    for (uint16_t bits : {24, 32}) {
        SCOPED_TRACE(bits);
        BmpFile f;
        f.bits = bits, f.width = 1, f.height = -3;
        // The same bytes serve both depths: at 24 bits each fourth byte is row padding, at 32 bits
        // it is the pixel's unused byte.
        f.pixels = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};  // top row first
        Dib bi = load(write_bmp(f));
        ASSERT_TRUE(bi) << DibLastError();
        expect_plain24(bi.get(), 1, 3);
        EXPECT_EQ(px(bi.get(), 0, 0)[0], 3);
        EXPECT_EQ(px(bi.get(), 0, 2)[0], 1);
    }
}

// In the first case 2,1 writes two pixels of index 1; 0,3 copies the three indices 2, 3, 1 and
// skips a pad byte; 0,0 ends the row; 0,2,2,0 moves two pixels right; 1,3 writes one pixel; 0,1
// ends the picture. In the RLE4 case the run 5,0x12 alternates 1 and 2, and only the first of the
// three literal pixels still fits in the row.
TEST(DibLoad, RunLengthCodesDecode) {
    const std::vector<uint8_t> pal = palette4();
    auto colour = [&](int i) { return std::array<int, 3>{pal[4 * i], pal[4 * i + 1], pal[4 * i + 2]}; };
    const std::array<int, 3> none = {0, 0, 0};
    struct Case {
        const char* name;
        uint32_t compression;
        uint16_t bits;
        std::vector<uint8_t> code;
        std::vector<int> rows[2];   // palette index per pixel, -1 = never written
    } cases[] = {
        {"RLE8: run, literal, end of row, delta, end", 1, 8,
         {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 0, 1, 3, 0, 1},
         {{1, 1, 2, 3, 1, -1}, {-1, -1, 3, -1, -1, -1}}},
        {"RLE8: runs stop at the row's end", 1, 8, {9, 2, 0, 1}, {{2, 2, 2, 2, 2, 2}, {-1, -1, -1, -1, -1, -1}}},
        {"RLE4: alternating run, odd literal", 2, 4,
         {5, 0x12, 0, 3, 0x31, 0x20, 0, 0, 2, 0x12, 0, 1},
         {{1, 2, 1, 2, 1, 3}, {1, 2, -1, -1, -1, -1}}},
        {"RLE4: stream cut short", 2, 4, {3, 0x33}, {{3, 3, 3, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile f;
        f.compression = c.compression, f.bits = c.bits, f.width = 6, f.height = 2, f.clr_used = 4;
        f.palette = pal;
        f.pixels = c.code;
        Dib bi = load(write_bmp(f));
        ASSERT_TRUE(bi) << DibLastError();
        expect_plain24(bi.get(), 6, 2);
        for (int r = 0; r < 2; r++)
            for (int x = 0; x < 6; x++) {
                // Pixels the code skips or does not reach are black. Entry 0 of this palette is
                // black too, so the -1 marks are for the reader and not a different expected
                // colour.
                int i = c.rows[r][x];
                EXPECT_EQ(px(bi.get(), x, r), i < 0 ? none : colour(i)) << "row " << r << " x " << x;
            }
    }
}

TEST(DibLoad, ShortPixelDataIsZeroFilled) {
    // 24 bits as stored: the block still holds both rows.
    std::vector<uint8_t> file = write_bmp(rgb24());
    // The cut leaves the header's promise of two rows in place. The load succeeds with a full
    // 24-byte block, the missing 19 bytes being zero.
    file.resize(14 + 40 + 5);  // five bytes of row 0 survive
    Dib bi = load(file);
    ASSERT_TRUE(bi) << DibLastError();
    EXPECT_EQ(bi->biSizeImage, 24u);
    const uint8_t* p = DibPixels(bi.get());
    for (int i = 0; i < 24; i++) EXPECT_EQ(p[i], i < 5 ? i + 1 : 0) << i;

    // Converted: pixels whose stored bytes are missing are black.
    BmpFile f;
    f.bits = 8, f.width = 3, f.height = 2, f.clr_used = 4;
    f.palette = palette4();
    // Six of the 8 bytes two padded rows need: row 1 has its first two pixels and lacks the third.
    f.pixels = {3, 3, 3, 0, 3, 3};
    Dib conv = load(write_bmp(f));
    ASSERT_TRUE(conv) << DibLastError();
    EXPECT_EQ(px(conv.get(), 2, 0)[0], 200);
    EXPECT_EQ(px(conv.get(), 1, 1)[0], 200);
    EXPECT_EQ(px(conv.get(), 2, 1)[0], 0);
}

TEST(DibLoad, ImageSizeBeyondTheFileIsCutBack) {
    // A declared size whose sum with the header wraps in 32 bits.
    std::vector<uint8_t> file = write_bmp(rgb24());
    // 0xfffffff0 + 54 wraps to 38 in 32 bits, which looks smaller than the 78-byte file. The bound
    // therefore has to be checked without that sum, and the size falls back to the 24 bytes
    // present.
    poke32(file, 14 + 20, 0xfffffff0u);
    Dib bi = load(file);
    ASSERT_TRUE(bi) << DibLastError();
    EXPECT_EQ(bi->biSizeImage, 24u);
    // Extra bytes the file does hold are kept, as stored.
    BmpFile f = rgb24();
    // Two bytes more than the rows need, and the file does hold them, so the declared size stands.
    f.size_image = 26;
    f.pixels.insert(f.pixels.end(), {0xaa, 0xbb});
    Dib big = load(write_bmp(f));
    ASSERT_TRUE(big) << DibLastError();
    EXPECT_EQ(big->biSizeImage, 26u);
}

// Each case damages a file that would load, so only the named fault can cause the refusal. Sizes
// are judged by their product as well: 10000 is no problem for one side, but 10000 x 10000 at 24
// bits is about 300 MB. The most negative height is listed because it has no positive counterpart
// in an int.
TEST(DibLoad, MalformedHeadersAreRejectedWithTheirReason) {
    const size_t H = 14;  // information header offset
    // One 32-bit write at a file offset. Planes and bit count are 16 bits each and share one such
    // write, so 1 | 7 << 16 keeps planes at 1 and sets the bit count to 7.
    struct Poke {
        size_t offset;
        uint32_t value;
    };
    struct Case {
        const char* name;
        std::vector<Poke> pokes;
        long keep;           // bytes kept; -1: all
        const char* reason;
    } cases[] = {
        {"header size 20", {{H, 20}}, -1, "header size 20 not supported"},
        {"width 0", {{H + 4, 0}}, -1, "width 0 not positive"},
        {"negative width", {{H + 4, uint32_t(-3)}}, -1, "width -3 not positive"},
        {"height 0", {{H + 8, 0}}, -1, "height 0"},
        {"bit count 7", {{H + 12, 1 | 7 << 16}}, -1, "bit count 7 not supported"},
        {"JPEG", {{H + 16, 4}}, -1, "JPEG compression not supported"},
        {"PNG", {{H + 16, 5}}, -1, "PNG compression not supported"},
        {"unknown compression", {{H + 16, 11}}, -1, "compression 11 not supported"},
        {"RLE8 on 24 bits", {{H + 16, 1}}, -1, "RLE8 with 24 bits per pixel"},
        {"bit fields on 24 bits", {{H + 16, 3}}, -1, "bit fields with 24 bits per pixel"},
        {"image size below the rows", {{H + 20, 23}}, -1, "image size 23 smaller than the 24 bytes of 2 rows"},
        {"colour count 257", {{H + 32, 257}}, -1, "colour count 257 above 256"},
        {"huge width", {{H + 4, 0x7fffffff}}, -1, "image too large: 2147483647 x 2 at 24 bits"},
        {"height of the most negative int", {{H + 8, 0x80000000u}}, -1, "image too large"},
        {"sides fine, product too large", {{H + 4, 10000}, {H + 8, 10000}}, -1,
         "image too large: 10000 x 10000 at 24 bits"},
        {"colour table missing", {{H + 32, 256}}, -1, "colour table truncated"},
        {"pixel offset beyond the end", {{10, 1000}}, -1,
         "pixel offset 1000 beyond the end of the data (78 bytes)"},
        {"cut in the file header", {}, 9, "file header truncated"},
        {"cut in the information header", {}, 30, "information header truncated"},
        {"empty", {}, 0, "information header truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = write_bmp(rgb24());
        for (const Poke& p : c.pokes) poke32(file, p.offset, p.value);
        // The cut comes last because the pokes need the full length. Cut to nothing, the data
        // shows no file header, so it is the information header that is reported as truncated.
        if (c.keep >= 0) file.resize(size_t(c.keep));
        Dib bi = load(file, "bad.bmp");
        EXPECT_FALSE(bi);
        EXPECT_THAT(DibLastError(), HasSubstr(c.reason));
        EXPECT_THAT(DibLastError(), ::testing::StartsWith("bad.bmp: "));
    }

    // The line names the file and the offset of the field at fault.
    std::vector<uint8_t> file = write_bmp(rgb24());
    poke32(file, H + 12, 1 | 7 << 16);
    EXPECT_FALSE(load(file, "wood.bmp"));
    // 0x1c is 28: the 14 bytes of the file header plus offset 14 in the information header, where
    // the bit count sits behind the planes.
    EXPECT_EQ(DibLastError(), "wood.bmp: offset 0x1c: bit count 7 not supported");

    // Others that need a different file to start from.
    BmpFile rle;
    // Run-length data is defined for bottom-up bitmaps only, so a negative height together with
    // compression 1 is refused.
    rle.compression = 1, rle.bits = 8, rle.height = -1, rle.clr_used = 1, rle.palette = {0, 0, 0, 0};
    EXPECT_FALSE(load(write_bmp(rle)));
    EXPECT_THAT(DibLastError(), HasSubstr("top-down RLE bitmap"));
    BmpFile masks;
    // Only one of the three masks is written and no pixels follow, so there are no other bytes
    // that could be read as the missing two.
    masks.compression = 3, masks.bits = 32, masks.masks = {0xff0000};
    masks.file_header = false;
    EXPECT_FALSE(load(write_bmp(masks)));
    EXPECT_THAT(DibLastError(), HasSubstr("bit-field masks truncated"));
}

TEST(DibLoad, FileEntryPointReadsTheSameBlock) {
    namespace fs = std::filesystem;
    const std::string tmpl = make_temp_dir("kmx_dib_");
    ASSERT_FALSE(tmpl.empty());
    fs::path dir = tmpl;
    std::vector<uint8_t> data = write_bmp(rgb24());
    std::string path = (dir / "map.bmp").string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    // Closing writes out the buffered bytes; before that, the loader might find a short file.
    std::fclose(f);

    Dib from_file(DibOpenFile(path.c_str()));
    Dib from_memory = load(data);
    ASSERT_TRUE(from_file) << DibLastError();
    ASSERT_EQ(from_file->biSizeImage, from_memory->biSizeImage);
    // Header and pixels are compared in one go, which works because this file has no colour table
    // between them.
    EXPECT_EQ(0, std::memcmp(from_file.get(), from_memory.get(), 40 + from_file->biSizeImage));

    std::string missing = (dir / "none.bmp").string();
    EXPECT_FALSE(DibOpenFile(missing.c_str()));
    EXPECT_EQ(DibLastError(), missing + ": cannot open: No such file or directory");
    // A directory gets as far as reading and fails there, so its message differs from the one for
    // a pipe in the next test.
    EXPECT_FALSE(DibOpenFile(dir.string().c_str()));
    EXPECT_THAT(DibLastError(), HasSubstr("read error"));
    fs::remove_all(dir);
}

// A bitmap path naming a pipe (a hand-edited INI's background map) is
// refused at once, not waited on for ever, whether or not a program feeds it.
#ifndef _WIN32
TEST(DibLoad, PipeWithoutAWriterDoesNotWait) {
    namespace fs = std::filesystem;
    const std::string tmpl = make_temp_dir("kmx_dib_");
    ASSERT_FALSE(tmpl.empty());
    const std::string fifo = tmpl + "/pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer appears. The load runs on a second
    // thread so that the test can give up after two seconds instead of hanging.
    auto open = std::async(std::launch::async, [&] { return Dib(DibOpenFile(fifo.c_str())); });
    if (open.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        // A non-blocking open for writing succeeds only if a reader is there. It wakes the stuck
        // reader, and the close then gives it the end of the file. Without this the wait below
        // would not return, nor would the future's destructor.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);   // releases the waiting open
        if (fd >= 0) ::close(fd);
        open.wait();
        fs::remove_all(tmpl);
        FAIL() << "DibOpenFile waited for a writer on a pipe";
    }
    EXPECT_FALSE(open.get());
    EXPECT_THAT(DibLastError(), HasSubstr(fifo));

    // A writer makes no difference: only regular files are bitmaps.
    const std::vector<uint8_t> data = write_bmp(rgb24());
    // The thread uses fifo and data by reference and has to be joined before they go. The checks
    // up to the join are EXPECTs for that reason: an ASSERT would return with the thread still
    // joinable, which ends the whole process.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        // The empty branch only uses the result of write; whether the bytes arrive does not matter
        // to the test.
        if (::write(fd, data.data(), data.size()) < 0) {}
        ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the writer waits on the pipe
    Dib piped(DibOpenFile(fifo.c_str()));
    EXPECT_FALSE(piped);
    EXPECT_EQ(DibLastError(), fifo + ": cannot open: not a regular file");
    // Opened without blocking and closed only after the join. Closing it earlier could leave the
    // writer without a reader, and writing to such a pipe raises SIGPIPE.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);   // releases the waiting writer
    writer.join();
    if (fd >= 0) ::close(fd);
    fs::remove_all(tmpl);
}
#endif

TEST(DibCreate, EmptyBlocks) {
    // Five pixels are 15 bytes, padded to 16, so two rows make the 32 zero bytes checked below.
    Dib bi(DibCreate(24, 5, 2));
    ASSERT_TRUE(bi);
    EXPECT_EQ(DibRowSize(bi.get()), 16u);
    expect_plain24(bi.get(), 5, 2);
    EXPECT_EQ(bi->biSizeImage, 32u);
    EXPECT_EQ(bi->biPlanes, 1);
    const uint8_t* p = DibPixels(bi.get());
    for (int i = 0; i < 32; i++) EXPECT_EQ(p[i], 0) << i;

    // Zero and negative sides, an unsupported depth, and a last case whose size, 2^40 pixels of 3
    // bytes, does not fit the 32-bit image size. Each has to give null, not a block that is too
    // small.
    for (auto [bits, w, h] : {std::array<int, 3>{24, 0, 2}, {24, 5, 0}, {24, -1, 2}, {7, 5, 2},
                              {24, 1 << 20, 1 << 20}}) {
        SCOPED_TRACE(testing::Message() << bits << " " << w << " " << h);
        EXPECT_FALSE(Dib(DibCreate(bits, w, h)));
    }
}

// Damaged copies of good files of every kind: none may crash, and every
// block that loads must hold the pixel bytes its header promises.
TEST(DibLoad, CorruptedFilesNeverCrash) {
    // One seed for each way of decoding: stored 24-bit rows, a top-down palette, RLE8, RLE4,
    // 16-bit fields and the 12-byte header with 1-bit pixels. Rounds take them in turn, so all get
    // the same share of damage.
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(write_bmp(rgb24()));
    BmpFile p8;
    p8.bits = 8, p8.width = 3, p8.height = -2, p8.clr_used = 4, p8.palette = palette4();
    p8.pixels = pad_rows({{0, 1, 2}, {3, 2, 1}}, 4);
    seeds.push_back(write_bmp(p8));
    BmpFile rle = p8;
    // The copy of p8 is top-down, which run-length data may not be, so the height has to turn
    // positive or this seed would be refused before any decoding.
    rle.compression = 1, rle.height = 2, rle.pixels = {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1};
    seeds.push_back(write_bmp(rle));
    BmpFile rle4 = rle;
    rle4.compression = 2, rle4.bits = 4, rle4.pixels = {5, 0x12, 0, 3, 0x31, 0x20, 0, 0, 2, 0x33, 0, 1};
    seeds.push_back(write_bmp(rle4));
    BmpFile v5;
    v5.header_size = 124, v5.compression = 3, v5.bits = 16, v5.width = 3, v5.height = 2;
    v5.masks = {0xf800, 0x07e0, 0x001f};
    v5.pixels = pad_rows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 8);
    seeds.push_back(write_bmp(v5));
    BmpFile os2;
    // Nine 1-bit pixels spill into a second byte, so the padding and the unused low bits are
    // covered too.
    os2.header_size = 12, os2.bits = 1, os2.width = 9, os2.height = 2, os2.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    os2.pixels = pad_rows({{0xa5, 0x80}, {0x5a, 0x00}}, 4);
    seeds.push_back(write_bmp(os2));

    // The fixed seed makes each run apply the same damage, so a failing round can be repeated.
    std::mt19937 rng(12345);
    int loaded = 0;
    for (int round = 0; round < 4000; round++) {
        std::vector<uint8_t> file = seeds[round % seeds.size()];
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % file.size();
            switch (rng() % 4) {
            case 0: file[at] = uint8_t(rng()); break;
            case 1: file[at] ^= uint8_t(1u << (rng() % 8)); break;
            // Keeps at least one byte, so the file is not empty and the remainder by file.size()
            // in the next edit stays valid.
            case 2: file.resize(at + 1); break;
            case 3: {  // a size-like field: small, large or negative
                static const uint32_t v[] = {0, 1, 2, 12, 40, 255, 256, 257, 0x7fffffff, 0x80000000u,
                                             0xffffffffu, 65535};
                // The 12 has to match the number of values in v, and the length check keeps all
                // four bytes inside the file, which an earlier edit may have shortened.
                if (at + 4 <= file.size()) poke32(file, at, v[rng() % 12]);
                break;
            }
            }
        }
        Dib bi = load(file);
        if (!bi) {
            // A refusal is a valid outcome for a damaged file, but it has to leave a reason.
            ASSERT_FALSE(DibLastError().empty());
            continue;
        }
        loaded++;
        ASSERT_EQ(bi->biBitCount, 24);
        ASSERT_GT(bi->biWidth, 0);
        ASSERT_GT(bi->biHeight, 0);
        // Compared in 64 bits, so that a product too large for 32 bits cannot wrap and pass.
        ASSERT_GE(uint64_t(bi->biSizeImage), uint64_t(DibRowSize(bi.get())) * uint32_t(bi->biHeight));
        // Touch the promised bytes (the ends of a large block), so the
        // sanitizer sees a block shorter than its header says.
        const volatile uint8_t* p = DibPixels(bi.get());
        uint32_t n = bi->biSizeImage;
        // Blocks up to 65536 bytes are read in full; larger ones only at byte 0 and byte n - 1,
        // because the step is n - 1. The volatile pointer keeps the compiler from dropping reads
        // whose values are not used.
        for (uint32_t i = 0; i < n; i += n > 65536 ? n - 1 : 1) (void)p[i];
        (void)p[n - 1];
    }
    // If nearly every damaged file were refused, the checks on loaded blocks would hardly run and
    // the test would pass without showing much.
    EXPECT_GT(loaded, 100);
}

}  // namespace
}  // namespace kmx
