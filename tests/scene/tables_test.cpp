// calctext: the table rows of the ramp rules, the clamps, the sampling tables and
// the reflection copy.
#include "support.h"

namespace kmx::test {
namespace {

// Checks the lookup tables a material has after loading against values recomputed here in the same
// fixed-point or float arithmetic. A test fills a TextureRecord, build loads it as the last object
// of a scene, and the test reads the table entries, bitmap pointers and ownership flag. What build
// returns points into the loaded scene and dies with deletefilestruct, so the loops read first,
// unload, and then load the next case. The map and reflection tests also prepare bitmaps before
// they build.
class Tables : public SceneTest {
protected:
    // Loads one texture (plus the records before it) and returns it built.
    mem_texture_s& build(const TextureRecord& t, std::vector<SceneRecord> before = {}) {
        SceneWriter w;
        w.records = std::move(before);
        w.add(t);
        // Not a fatal assertion, because those cannot be used in a function that returns a value;
        // after a failed load the next line still runs.
        EXPECT_EQ(load(w), kReadOk) << readerrorline();
        // The texture is added after the records in before, which makes it the last object.
        return object(file_no_obj - 1)->t.texture;
    }
    // 16.16 fixed point with a half added, so the shift rounds to nearest: start 0, step 539086, k
    // 7 gives (32768 + 3773602) >> 16 = 58.
    static int ramp(int start, int step, int k) { return (start * 65536 + 32768 + k * step) >> 16; }
};

// Rows below n0 hold the ambient value, and from n0 a ramp climbs to the diffuse value at row 255.
// n0 is brilliance x 255 truncated, so 0.5 gives 127, and it stops at 254 so that the divisor 255
// - n0 is at least 1.
TEST_F(Tables, ShadingRows) {
    struct Case { const char* name; float brilliance; int ambient, diffuse, n0; };
    const Case cases[] = {
        {"brilliance 0", 0.0f, 2, 0, 0},
        {"brilliance 0.5", 0.5f, 1, 0, 127},
        {"shift counts modulo 32", 0.0f, 34, 32, 0},
        {"brilliance 1 clamped", 1.0f, 2, 0, 254},
        {"brilliance 7 clamped", 7.0f, 2, 0, 254},
        {"brilliance below 0 clamped", -3.0f, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureRecord r;
        r.brilliance = c.brilliance, r.ambient = c.ambient, r.diffuse = c.diffuse;
        const auto& lti = build(r).litear->lti;
        for (int x = 0; x < 256; x++) {
            // The mask keeps the shift defined for counts of 32 and more: 34 acts as 2 and 32 as
            // 0.
            int a = x >> (c.ambient & 31), d = x >> (c.diffuse & 31);
            int step = ((d - a) * 65536) / (255 - c.n0);
            // Samples both sides of the ramp's start; with n0 = 0 the row before it is -1 and is
            // skipped.
            for (int s : {0, c.n0 - 1, c.n0, 128, 254, 255}) {
                if (s < 0) continue;
                int want = s < c.n0 ? a : ramp(a, step, s - c.n0);
                ASSERT_EQ(lti[s][x], want) << "s " << s << " c " << x;
            }
            // Truncating the step loses less than 1/65536 per row, under 255/65536 over the whole
            // ramp. The added half absorbs that, so the last row lands exactly on d.
            ASSERT_EQ(lti[255][x], d) << x;   // full diffuse at the top
        }
        deletefilestruct();
    }
    TextureRecord r;
    r.ambient = 2, r.diffuse = 0;
    const auto& lti = build(r).litear->lti;
    // Input 255 gives 255 >> 2 = 63 in the ambient row and 255 >> 0 = 255 at full diffuse.
    EXPECT_EQ(lti[0][255], 63);
    EXPECT_EQ(lti[255][255], 255);
}

TEST_F(Tables, HighlightRows) {
    struct Case { const char* name; float highlights; int n; };
    const Case cases[] = {
        {"highlights 1.0", 1.0f, 31},
        {"highlights 0.5", 0.5f, 15},
        {"highlights 1.02", 1.02f, 31},
        {"highlights 1.5 clamped", 1.5f, 32},
        {"highlights 5 clamped", 5.0f, 32},
        {"highlights 0: no ramp", 0.0f, 0},
        {"highlights 0.02: no ramp", 0.02f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureRecord r;
        r.highlights = c.highlights;
        const auto& hli = build(r).hilitear->hli;
        for (int x = 0; x < 256; x++) {
            ASSERT_EQ(hli[0][x], x) << "row 0 returns its input, c " << x;
            for (int h = 1; h < 32; h++) {
                // The division is evaluated only when h < n, so n = 0 never divides by zero.
                int want = h < c.n ? ramp(x, ((255 - x) * 65536) / c.n, h) : 255;
                ASSERT_EQ(hli[h][x], want) << "h " << h << " c " << x;
            }
        }
        deletefilestruct();
    }
}

// The highlight table's numbers, worked out by hand from the ramp rule: n =
// trunc(highlights x 31) rows ramp from c toward 255 with the 16.16 step
// ((255 - c) x 65536) / n, the rows from n on hold 255. For highlights 0.5
// and c = 0 the step is 17 x 65536, so row h is 17h; for 1.0 and c = 0 it is
// 539086 (8.23 a row), so row 30 is 247.
TEST_F(Tables, HighlightRowsHoldTheRampsNumbers) {
    // Rows 14 and 15 straddle the end of the ramp for highlights 0.5, rows 30 and 31 the end for
    // 1.0.
    const int rows[] = {0, 1, 7, 14, 15, 30, 31};
    struct Case { float highlights; int c; int want[7]; };
    const Case cases[] = {
        {1.0f, 0, {0, 8, 58, 115, 123, 247, 255}},
        {1.0f, 100, {100, 105, 135, 170, 175, 250, 255}},
        {1.0f, 128, {128, 132, 157, 185, 189, 251, 255}},
        {1.0f, 200, {200, 202, 212, 225, 227, 253, 255}},
        {1.0f, 255, {255, 255, 255, 255, 255, 255, 255}},
        {0.5f, 0, {0, 17, 119, 238, 255, 255, 255}},
        {0.5f, 100, {100, 110, 172, 245, 255, 255, 255}},
        {0.5f, 128, {128, 136, 187, 247, 255, 255, 255}},
        {0.5f, 200, {200, 204, 226, 251, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        TextureRecord r;
        r.highlights = c.highlights;
        const auto& hli = build(r).hilitear->hli;
        for (int k = 0; k < 7; k++)
            EXPECT_EQ(hli[rows[k]][c.c], c.want[k])
                << "highlights " << c.highlights << " c " << c.c << " row " << rows[k];
        deletefilestruct();
    }
}

// The first index is the transparency level, the second the value b blended in. Rows below opacity
// x 255 keep the material's colour, rows from trans x 255 hold colour x (1 - trans_th) + b x
// trans_th, and a ramp joins the two.
TEST_F(Tables, TransparencyRows) {
    // opacity 0.2, trans 0.8, trans_th 0.5, red 200: opaque up to row 50,
    // the blend from row 204.
    TextureRecord r;
    r.red = 200, r.green = 10, r.blue = 0;
    r.opacity = 0.2f, r.trans = 0.8f, r.trans_th = 0.5f;
    const mem_texture_s& t = build(r);
    ASSERT_NE(t.transrr, nullptr);
    for (int b = 0; b < 256; b++) {
        for (int s = 0; s <= 50; s++) ASSERT_EQ(t.transrr->lti[s][b], 200) << s << " " << b;
        for (int s = 204; s < 256; s++)
            ASSERT_EQ(t.transrr->lti[s][b], static_cast<int>(100 + b / 2.0f)) << s << " " << b;
        // The step is negative when the blend is darker than the material. For b = 0 it is -100 x
        // 65536 / 153 = -42833, so row 120, 69 steps in, holds 155.
        int step = (static_cast<int>(200 * 0.5f + b * 0.5f - 200) * 65536) / (204 - 51);
        ASSERT_EQ(t.transrr->lti[120][b], ramp(200, step, 120 - 51)) << b;
        ASSERT_EQ(t.transrb->lti[0][b], 0);
        ASSERT_EQ(t.transrg->lti[255][b], static_cast<int>(5 + b / 2.0f));
    }
    deletefilestruct();

    struct Case { const char* name; float opacity, trans, trans_th; int t0, t1; int row255_b0, row255_b255; };
    // The blend result is clamped, not trans_th: with 2 and red 200, b = 0 gives -200, held to 0,
    // and b = 255 gives 310, held to 255; with -1 they give 400, held to 255, and 145. An opacity
    // above trans is lowered to it, so both limits are 127 and no ramp remains.
    const Case cases[] = {
        {"trans_th 2: blend clamped", 0.2f, 0.8f, 2.0f, 51, 204, 0, 255},
        {"trans_th -1: blend clamped", 0.0f, 1.0f, -1.0f, 0, 255, 255, 145},
        {"opacity above trans", 0.9f, 0.5f, 0.5f, 127, 127, 100, 227},
        {"trans above 1", 0.0f, 1.5f, 0.5f, 0, 255, 100, 227},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureRecord q;
        q.red = 200;
        q.opacity = c.opacity, q.trans = c.trans, q.trans_th = c.trans_th;
        const auto& lti = build(q).transrr->lti;
        for (int s = 0; s < c.t0; s++) ASSERT_EQ(lti[s][17], 200) << s;
        EXPECT_EQ(lti[255][0], c.row255_b0);
        EXPECT_EQ(lti[255][255], c.row255_b255);
        // With t1 = 255 this would repeat the row 255 check above.
        if (c.t1 < 255) { EXPECT_EQ(lti[c.t1][0], c.row255_b0); }
        deletefilestruct();
    }

    // A material whose map does not exist is untextured, so it gets them.
    TextureRecord p;
    p.trans = 0.5f;
    p.map_type = 1, p.map_no = 9;
    EXPECT_NE(build(p).transrr, nullptr);
}

// textax holds byte offsets within a row, 3 per texel, and textay holds row pointers, so adding
// the two entries addresses a texel. Planar maps spread x_freq repeats over 16384 steps of u; the
// other types spread them over 10922 and then start again.
TEST_F(Tables, MapAddresses) {
    writefile(path("m7x5.bmp"), bmp24(7, 5, [](int x, int y) { return uint32_t(x * 16 + y); }));
    writefile(path("wide.bmp"), bmp24(1024, 1, [](int, int) { return 0u; }));
    std::vector<SceneRecord> maps{MapRecord{path("m7x5.bmp"), 1}, MapRecord{path("wide.bmp"), 2}};
    struct Case { const char* name; int map_type, map_no, x_freq, y_freq; };
    const Case cases[] = {
        {"planar", 1, 1, 3, 2},
        {"spherical", 2, 1, 1, 1},
        {"cylindrical", 3, 1, 2, 3},
        {"planar, products past 32 bits", 1, 2, 65535, 1},
        {"spherical, products past 32 bits", 2, 2, 40000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureRecord r;
        r.map_type = c.map_type, r.map_no = c.map_no, r.x_freq = c.x_freq, r.y_freq = c.y_freq;
        const mem_texture_s& t = build(r, maps);
        ASSERT_EQ(t.map_type, c.map_type);
        ASSERT_NE(t.textax, nullptr);
        BITMAPINFOHEADER* bi = object(c.map_no - 1)->t.map.pdibmap;
        // The material borrows the map object's bitmap; pdibdel 0 marks it as not the material's
        // to release.
        EXPECT_EQ(t.pdibmap, bi);
        EXPECT_EQ(t.pdibdel, 0);
        // 64-bit because 1024 x 16383 x 65535 is about 1.1e12, which would overflow an int before
        // the division.
        const int64_t w = bi->biWidth, h = bi->biHeight;
        const int period = c.map_type == 1 ? 16384 : 10922;
        for (int u : {0, 1, 5000, 10921, 10922, 16383}) {
            int64_t uu = c.map_type == 1 || u < 10922 ? u : u - 10922;
            ASSERT_EQ(t.textax->api[u], 3 * ((w * uu * c.x_freq / period) % w)) << u;
        }
        if (c.map_type >= 2) { EXPECT_EQ(t.textax->api[10922], t.textax->api[0]); }
        for (int v : {0, 4000, 16383})
            ASSERT_EQ(t.textay->ap[v], DibPixels(bi) + ((h * v * c.y_freq / 16384) % h) * DibRowSize(bi)) << v;
        deletefilestruct();
    }
    // The texel at (u, v): planar 7 x 5, x_freq 3, v 16383 is row 4 after y_freq 2 wraps.
    TextureRecord r;
    r.map_type = 1, r.map_no = 1, r.x_freq = 3, r.y_freq = 2;
    const mem_texture_s& t = build(r, maps);
    // The column is 7 x 16383 x 3 / 16384 = 20, and 20 % 7 = 6.
    const uint8_t* texel = t.textay->ap[16383] + t.textax->api[16383];
    EXPECT_EQ(texel[0], 6 * 16 + 4);   // blue of pixel (6, 4)
}

TEST_F(Tables, MissingMapLeavesTheMaterialUntextured) {
    TextureRecord r;
    r.map_type = 2, r.map_no = 5;
    const mem_texture_s& t = build(r);
    EXPECT_EQ(t.map_type, 0);
    EXPECT_EQ(t.textax, nullptr);
    EXPECT_EQ(t.pdibmap, nullptr);
    // A missing map is dropped silently, unlike a missing background, which raises a message box.
    EXPECT_TRUE(Messages::boxes.empty());
}

// At 0.99 the material points straight at the shared background; at 0.98 it gets a tinted copy of
// its own, marked by pdibdel 1.
TEST_F(Tables, ReflectionSharesAt099AndTintsBelow) {
    writefile(sbackgroundbmp, bmp24(6, 3, [](int x, int) { return x < 3 ? 0x000000u : 0xffffffu; }));
    TextureRecord r;
    r.red = 200, r.green = 100, r.blue = 50;
    r.reflection = 0.99f;
    const mem_texture_s& s = build(r);
    ASSERT_NE(bgmapraw, nullptr);
    EXPECT_EQ(s.pdibmap, bgmapraw);
    EXPECT_EQ(s.pdibdel, 0);
    for (int u : {0, 5000, 10921, 10922, 16383}) {
        int uu = u < 10922 ? u : u - 10922;
        EXPECT_EQ(s.textax->api[u], 3 * (6 * uu / 10922)) << u;
    }
    // Three rows over 16384 steps: 3 x 16383 / 16384 = 2, the last stored row.
    EXPECT_EQ(s.textay->ap[16383], DibPixels(bgmapraw) + 2 * DibRowSize(bgmapraw));
    deletefilestruct();
    ASSERT_NE(bgmapraw, nullptr) << "the background outlives the scene";

    r.reflection = 0.98f;
    const mem_texture_s& t = build(r);
    ASSERT_NE(t.pdibmap, bgmapraw);
    EXPECT_EQ(t.pdibdel, 1);
    const uint8_t* px = DibPixels(t.pdibmap);
    // Black behind: f = 1 - 0.98; white: L = 765/768.
    float fb = 1.0f - 1.0f * 0.98f, fw = 1.0f - (1.0f - 765.0f * (1.0f / 768.0f)) * 0.98f;
    EXPECT_EQ(px[2], static_cast<int>(200 * fb));
    EXPECT_EQ(px[1], static_cast<int>(100 * fb));
    EXPECT_EQ(px[0], static_cast<int>(50 * fb));
    EXPECT_EQ(px[5 * 3 + 2], static_cast<int>(200 * fw));
    EXPECT_EQ(px[5 * 3 + 0], static_cast<int>(50 * fw));
}

TEST_F(Tables, ReflectionCopyHeaderNormalised) {
    // A background whose header is larger than 40 bytes and carries a colour
    // table: the copy must address its pixels right after 40 bytes.
    BITMAPINFOHEADER* bg = DibCreate(24, 4, 10);
    ASSERT_NE(bg, nullptr);
    bg->biHeight = 2;
    bg->biSizeImage = 32;
    bg->biSize = 124;
    bg->biClrUsed = 256;
    // Fetched after the header edits, so the fill and the later build locate the pixels from the
    // same header.
    uint8_t* p = DibPixels(bg);
    for (int i = 0; i < 32; i++) p[i] = 255;
    // Set directly, since no background file exists in this test; TearDown releases it.
    bgmapraw = bg;
    TextureRecord r;
    r.red = 255, r.reflection = 0.5f;
    const mem_texture_s& t = build(r);
    ASSERT_EQ(t.pdibdel, 1);
    EXPECT_EQ(t.pdibmap->biSize, 40u);
    EXPECT_EQ(t.pdibmap->biClrUsed, 0u);
    EXPECT_EQ(t.pdibmap->biCompression, 0u);
    EXPECT_EQ(t.pdibmap->biWidth, 4);
    EXPECT_EQ(t.pdibmap->biHeight, 2);
    EXPECT_EQ(DibPixels(t.pdibmap), reinterpret_cast<uint8_t*>(t.pdibmap) + 40);
    // 255 x (1 - 0.00390625 x 0.5) = 254.5, truncated to 254.
    EXPECT_EQ(DibPixels(t.pdibmap)[2], static_cast<int>(255 * (1.0f - (1.0f - 765.0f * (1.0f / 768.0f)) * 0.5f)));
}

TEST_F(Tables, MissingBackgroundDropsTheReflection) {
    TextureRecord r;
    r.reflection = 0.5f;
    const mem_texture_s& t = build(r);
    // Loading still succeeds: the reflection is zeroed, one message is shown and the fatal exit
    // hook is not called.
    EXPECT_EQ(t.reflection, 0.0f);
    EXPECT_EQ(t.pdibmap, nullptr);
    EXPECT_EQ(t.textax, nullptr);
    ASSERT_EQ(Messages::boxes.size(), 1u);
    EXPECT_EQ(Messages::boxes[0], "Map Not Found|File " + sbackgroundbmp + " not found");
    EXPECT_EQ(Messages::exits, 0);
}

TEST_F(Tables, RebuildReusesTablesAndReleasesOwnCopy) {
    writefile(sbackgroundbmp, bmp24(2, 2, [](int, int) { return 0x102030u; }));
    TextureRecord r;
    r.reflection = 0.5f;
    mem_texture_s& t = build(r);
    litea* lit = t.litear;
    textia* tx = t.textax;
    // calctext takes no argument and works on the object ohap points to, so it must be set first;
    // the texture is the scene's only object.
    ohap = object(0);
    calctext();   // a second copy replaces the first, which is released
    // Unchanged pointers show that the tables are refilled in place, so references to them survive
    // a rebuild.
    EXPECT_EQ(t.litear, lit);
    EXPECT_EQ(t.textax, tx);
    EXPECT_EQ(t.pdibdel, 1);
}

}  // namespace
}  // namespace kmx::test
