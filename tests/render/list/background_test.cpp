// The background: fields of view, panorama sizes and resampling, the solid
// fill, the panorama rows for heading, pitch, seam and row order, loading on
// demand, and a picture of one frame.
#include <cmath>
#include <cstdio>
#include <fstream>

#include "dib/httables.h"
#include "dib/utils.h"
#include "listfix.h"
#include "scene/tables.h"

namespace kmx {
namespace {

struct Rgb {
    uint8_t r, g, b;
};
Rgb testcolour(int x, int y) {
    return {uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 59), uint8_t(x * 91 + y * 3)};
}

// A 24-bit bottom-up block made here (malloc, as the loader's), each pixel
// coloured by fn(x, y) with y = 0 the bottom row.
template <class Fn>
BITMAPINFOHEADER* makebitmap(int w, int h, Fn fn) {
    BITMAPINFOHEADER* bi = DibCreate(24, w, h);
    const size_t row = DibRowSize(bi);
    uint8_t* pix = DibPixels(bi);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb c = fn(x, y);
            uint8_t* p = pix + y * row + size_t(x) * 3;
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    return bi;
}

class Background : public ::testing::Test {
protected:
    void SetUp() override {
        resetview(frame);
        sbackground = 2;
        bgred = bggreen = bgblue = 0;
        deletebg();
        usebitmap(nullptr);
        sbackgroundbmp.clear();
    }
    void TearDown() override {
        usebitmap(nullptr);
        deletebg();
        sbackground = 0;
    }
    // Puts bi (or nothing) in place of the background bitmap.
    void usebitmap(BITMAPINFOHEADER* bi) {
        if (bgmapraw == mine) bgmapraw = nullptr;
        std::free(mine);
        mine = bi;
        if (bi) bgmapraw = bi;
        else releasebgmapraw();
    }
    // Overwrites the prepared panorama with values that identify their
    // place and never equal kUntouched.
    static void codepanorama() {
        for (int r = 0; r < bgy; r++)
            for (int c = 0; c < bgx; c++) {
                uint32_t h = uint32_t(c) * 2654435761u ^ uint32_t(r) * 40503u;
                bgmap[size_t(r) * bgx + c] = uint8_t(1 + (h >> 16) % 230);
            }
    }
    static constexpr uint8_t kUntouched = 0xEE;
    TestFrame frame;
    BITMAPINFOHEADER* mine = nullptr;
};

TEST_F(Background, FieldsOfView) {
    calcmaxt();
    EXPECT_EQ(0.95993f, fovy);
    EXPECT_NEAR(1.5359, fovx, 1e-4);
    EXPECT_NEAR(1.0908, CamMaxTilt, 1e-4);
}

TEST_F(Background, PanoramaSizes) {
    struct Case {
        const char* name;
        int picw, pich, bw, bh;
        int bgy, bgxrep, bgx;
    } cases[] = {
        {"aspect 2 at 320x200", 320, 200, 400, 200, 654, 1, 1309},
        {"200x300 at 320x200", 320, 200, 200, 300, 654, 3, 436},
        {"k 5 too narrow for the frame", 320, 200, 2, 5, 654, 4, 327},
        {"no k wins (1x5000)", 320, 200, 1, 5000, 654, 1, 1309},
        {"panorama narrower than the frame", 640, 64, 100, 200, 209, 1, 418},
        {"1920x1080", 1920, 1080, 400, 200, 3534, 1, 7069},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.make(c.picw, c.pich);
        usebitmap(makebitmap(c.bw, c.bh, testcolour));
        createbg();
        EXPECT_EQ(c.bgy, bgy);
        EXPECT_EQ(c.bgxrep, bgxrep);
        EXPECT_EQ(c.bgx, bgx);
        ASSERT_NE(nullptr, bgmap);
    }
}

// Panorama pixel (c, r) is source pixel ((w-1)c / bgx, (h-1)r / bgy),
// dithered at (c, r).
TEST_F(Background, NearestLowerResampling) {
    struct Case {
        int bw, bh;
        int c, r, sc, sr;
    } cases[] = {
        {200, 300, 0, 0, 0, 0},
        {200, 300, 3, 3, 1, 1},
        {200, 300, 218, 327, 99, 149},
        {200, 300, 435, 653, 198, 298},
        {200, 300, 436 / 2 + 1, 2, 99, 0},
        // (w - 1) c exceeds 32 bits: 1999999 x 1308 / 1309.
        {2000000, 2, 1308, 653, 1998471, 0},
        {2000000, 2, 700, 0, 1069518, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " at " << c.c << "," << c.r);
        if (!mine || mine->biWidth != c.bw) {
            // Colour by column bits, so a wrong column shows in the colour.
            usebitmap(makebitmap(c.bw, c.bh, [](int x, int y) {
                return Rgb{uint8_t(x), uint8_t(x >> 8), uint8_t((x >> 16) * 40 + y * 100)};
            }));
            createbg();
        }
        Rgb s{uint8_t(c.sc), uint8_t(c.sc >> 8), uint8_t((c.sc >> 16) * 40 + c.sr * 100)};
        EXPECT_EQ(DibDither(s.r, s.g, s.b, c.c, c.r), bgmap[size_t(c.r) * bgx + c.c]);
    }
    // The whole map, for a small bitmap.
    usebitmap(makebitmap(7, 5, testcolour));
    createbg();
    int bad = 0;
    for (int r = 0; r < bgy; r++)
        for (int c = 0; c < bgx; c++) {
            Rgb s = testcolour(6 * c / bgx, 4 * r / bgy);
            bad += bgmap[size_t(r) * bgx + c] != DibDither(s.r, s.g, s.b, c, r);
        }
    EXPECT_EQ(0, bad);
}

TEST_F(Background, SolidColourAndTransparencyMarks) {
    bgred = 200, bggreen = 100, bgblue = 30;
    struct Case {
        const char* name;
        int type;
        bool panorama;
    } cases[] = {
        {"solid scene after a panorama scene", 0, true},
        {"panorama type without a bitmap", 2, false},
        {"type 1", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usebitmap(c.panorama ? makebitmap(40, 20, testcolour) : nullptr);
        sbackground = 2;
        createbg();
        EXPECT_EQ(c.panorama, bgmap != nullptr);
        sbackground = c.type;
        std::fill(frame.trans.begin(), frame.trans.end(), 1);
        dobackground();
        int bad = 0;
        for (int y = 0; y < pich; y++)
            for (int x = 0; x < picw; x++) bad += frame.at(x, y) != DibDither(200, 100, 30, x, y);
        EXPECT_EQ(0, bad);
        EXPECT_EQ(size_t(picw) * pich, size_t(std::count(frame.trans.begin(), frame.trans.end(), 0)));
    }
}

// Which panorama row and column each frame row starts with, for camera
// headings and pitches; frame column i shows panorama column (sbx + i) mod
// bgx, rows outside the panorama are left as they were.
TEST_F(Background, PanoramaRows) {
    struct Case {
        const char* name;
        int picw, pich;
        float cam[3], tar[3];
        int iminv, sby, sbx;
    } cases[] = {
        {"level, looking along -x", 320, 200, {10, 0, 0}, {0, 0, 0}, 1, 227, 494},
        {"tarx = camx, looking along +y", 320, 200, {0, 0, 0}, {0, 5, 0}, 1, 227, 821},
        {"tarx = camx, looking along -y", 320, 200, {0, 0, 0}, {0, -5, 0}, 1, 227, 167},
        {"across the seam", 320, 200, {0, 0, 0}, {10, 1, 0}, 1, 227, 1128},
        {"inverted rows", 320, 200, {5, 5, 2}, {-5, 3, 2}, 0, 227, 453},
        {"straight down: sby < 0", 320, 200, {0, 0, 0}, {0, 0, -10}, 1, -99, 167},
        {"straight down, inverted", 320, 200, {0, 0, 0}, {0, 0, -10}, 0, -99, 167},
        {"straight up: past the top row", 320, 200, {0, 0, 0}, {0, 0, 10}, 1, 554, 167},
        {"panorama narrower than the frame", 640, 64, {10, 0, 0}, {0, 0, 0}, 1, 72, 307},
        {"narrower, near the seam", 640, 64, {0, 0, 0}, {10, 1, 0}, 1, 72, 92},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.make(c.picw, c.pich);
        usebitmap(makebitmap(400, 200, testcolour));
        createbg();
        codepanorama();
        camx = c.cam[0], camy = c.cam[1], camz = c.cam[2];
        tarx = c.tar[0], tary = c.tar[1], tarz = c.tar[2];
        iminv = c.iminv;
        std::fill(frame.pix.begin(), frame.pix.end(), kUntouched);
        dobackground();
        int shown = 0, bad = 0, firstbad = -1;
        for (int n = 0; n < pich; n++) {
            int y = c.iminv ? n : pich - 1 - n;
            int p = c.sby + n;
            for (int i = 0; i < picw; i++) {
                uint8_t want = p >= 0 && p < bgy - 1 ? bgmap[size_t(p) * bgx + (c.sbx + i) % bgx] : kUntouched;
                if (frame.at(i, y) != want && bad++ == 0) firstbad = n * 10000 + i;
            }
            shown += p >= 0 && p < bgy - 1;
        }
        EXPECT_EQ(0, bad) << "first wrong: fill row " << firstbad / 10000 << " column " << firstbad % 10000;
        EXPECT_GT(shown, 0);
    }
}

// A BMP file on disk, 24 bits, bottom-up.
void writebmp(const std::string& path, int w, int h) {
    int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> f(54 + size_t(row) * h, 0);
    auto put32 = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; i++) f[o + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb c = testcolour(x, y);
            uint8_t* p = &f[54 + size_t(y) * row + x * 3];
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

TEST_F(Background, LoadsTheBitmapOnDemand) {
    std::string dir = testdir();
    bgred = 10, bggreen = 250, bgblue = 120;
    // Missing file: no panorama, the frame shows the solid colour.
    sbackgroundbmp = dir + "/missing.bmp";
    createbg();
    EXPECT_EQ(nullptr, bgmap);
    dobackground();
    EXPECT_EQ(DibDither(10, 250, 120, 5, 3), frame.at(5, 3));

    writebmp(dir + "/bg.bmp", 8, 4);
    sbackgroundbmp = dir + "/bg.bmp";
    createbg();
    ASSERT_NE(nullptr, bgmapraw);
    ASSERT_NE(nullptr, bgmap);
    EXPECT_EQ(8, bgmapraw->biWidth);
    Rgb s = testcolour(7 * 1000 / bgx, 3 * 300 / bgy);
    EXPECT_EQ(DibDither(s.r, s.g, s.b, 1000, 300), bgmap[size_t(300) * bgx + 1000]);

    // A later failure to load drops the panorama again.
    releasebgmapraw();
    sbackgroundbmp = dir + "/missing.bmp";
    createbg();
    EXPECT_EQ(nullptr, bgmap);
}

// One frame of a panorama through the palette, written as PPM (top row
// first, as on the screen) into the test's folder to be looked at.
TEST_F(Background, PictureOfAPanoramaFrame) {
    // Sky above a horizon, ground below, a post every 25 columns, a darker
    // band on the left edge to show where the bitmap repeats.
    usebitmap(makebitmap(400, 200, [](int x, int y) {
        if (x < 6) return Rgb{40, 40, 40};
        if (x % 25 == 0 && y > 60 && y < 110) return Rgb{250, 250, 250};
        if (y >= 100) return Rgb{uint8_t(60 + y / 2), uint8_t(120 + y / 2), 255};
        return Rgb{uint8_t(40 + x / 4), uint8_t(110 + y / 2), 30};
    }));
    createbg();
    camx = 0, camy = 0, camz = 0;
    tarx = 10, tary = 1, tarz = 1.5f;   // across the seam, looking a little up
    dobackground();
    uint8_t pal[256][4];
    DibHalftonePalette(pal);
    std::string path = testdir() + "/panorama.ppm";
    if (const char* d = std::getenv("KMX_PICTURE_DIR")) path = std::string(d) + "/panorama.ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picw << " " << pich << "\n255\n";
    for (int y = pich - 1; y >= 0; y--)   // bottom-up frame: the last row is the top
        for (int x = 0; x < picw; x++) {
            const uint8_t* p = pal[frame.at(x, y)];
            out.put(char(p[0])).put(char(p[1])).put(char(p[2]));
        }
    EXPECT_TRUE(out.good()) << path;
    std::printf("picture: %s\n", path.c_str());
}

}  // namespace
}  // namespace kmx
