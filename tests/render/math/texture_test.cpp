// Texture frames and the per-vertex coordinates of every mapping, with the
// seam correction of wrapping maps.
#include "mathfix.h"

namespace kmx {
namespace {

// Checks texture coordinates in two stages: a calc call builds the mapping frame in the global rc
// for the entry and material behind reap and ohap2, and takecolumns copies it into ent, which the
// per-vertex functions are handed. Reflection and the transparent map are called without that
// frame. Expected values are products truncated toward zero: a full turn is 10922 steps of stx,
// while 16383 steps are half a turn of latitude or one planar map. The last test makes the three
// stx of a triangle agree across the seam.
struct Tex {
    int stx, sty;
};

// Latitude counts from the pole below. The 45 degree row gives 10922 / 8 = 1365.25, so 1365, and
// 3/4 x 16383 = 12287.25, so 12287. A point on the axis has no longitude of its own and is
// expected at pi, 5461.
TEST_F(MathTest, SphericalLongitudeAndLatitude) {
    // Box around the origin, material without offset or turn: frame = world.
    struct Case {
        const char* what;
        float x, y, z;
        int stx, sty;
    } cases[] = {
        {"+x side, same height", 1, 0, 0, 0, 8191},
        {"pole above the centre", 0, 0, 1, 5461, 16383},
        {"pole below the centre", 0, 0, -1, 5461, 0},
        {"on the axis at the centre", 0, 0, 0, 5461, 0},
        {"+y side: exact x test", 0, 1, 0, 2730, 8191},
        {"-y side: exact x test", 0, -1, 0, 8191, 8191},
        {"45 degrees round, 45 up", 1, 1, 1.4142135f, 1365, 12287},
    };
    calctxs();
    takecolumns(0);
    for (const Case& k : cases) {
        // No row expects -1, so a coordinate left unwritten shows.
        Tex t{-1, -1};
        txspherical(&ent, k.x, k.y, k.z, &t.stx, &t.sty);
        EXPECT_EQ(k.stx, t.stx) << k.what;
        EXPECT_EQ(k.sty, t.sty) << k.what;
    }
}

TEST_F(MathTest, TextureFramesFollowTheMaterial) {
    // Rz(xrot) turns row vectors clockwise seen from above: a quarter turn
    // takes +x to -y, longitude 3pi/2. The offsets move the map, not the box.
    struct Case {
        const char* what;
        int kind;               // 2 spherical, 3 cylindrical
        float xrot, ox, oz, zscale, x, y, z;
        int stx, sty;
    } cases[] = {
        {"spherical, quarter turn", 2, 1.5707964f, 0, 0, 1, 1, 0, 0, 8191, 8191},
        {"spherical, offset in x", 2, 0, 2, 0, 1, 1, 0, 0, 5461, 8191},
        {"spherical, offset in z", 2, 0, 0, 1, 1, 1, 0, 1, 0, 8191},
        {"cylindrical", 3, 0, 0, 0, 1, 0, 1, 0.25f, 2730, 4095},
        {"cylindrical, zscale 2", 3, 0, 0, 0, 2, 1, 0, 1, 0, 8191},
        {"cylindrical, quarter turn", 3, 1.5707964f, 0, 0, 1, 1, 0, 0.5f, 8191, 8191},
    };
    for (const Case& k : cases) {
        // Each row sets the four material fields it varies, so nothing carries over from the row
        // before; the frame must then be rebuilt and copied again.
        mat.t.texture.xrot = k.xrot;
        mat.t.texture.x = k.ox;
        mat.t.texture.z = k.oz;
        mat.t.texture.zscale = k.zscale;
        Tex t{-1, -1};
        if (k.kind == 2) {
            calctxs();
            takecolumns(0);
            txspherical(&ent, k.x, k.y, k.z, &t.stx, &t.sty);
        } else {
            // A cylinder takes height as a length, not an angle: z 0.25 gives 0.25 x 16383 =
            // 4095.75, so 4095, and z 1 at zscale 2 gives 8191.
            calctxc();
            takecolumns(0);
            txcylindrical(&ent, k.x, k.y, k.z, &t.stx, &t.sty);
        }
        EXPECT_EQ(k.stx, t.stx) << k.what;
        EXPECT_EQ(k.sty, t.sty) << k.what;
    }
}

TEST_F(MathTest, PlanarMapInTheFramesYZPlane) {
    // xscale 2: two world units along frame y span the map once.
    struct Case {
        const char* what;
        float boxy, ox, oy, y, z;
        int stx, sty;
    } cases[] = {
        {"y 0.25", 0, 0, 0, 0.25f, 0.5f, 2047, 8191},
        {"y 2.25: one map further", 0, 0, 0, 2.25f, 0.5f, 18430, 8191},
        {"material x offset", 0, 0.5f, 0, 1.0f, 0, 4095, 0},
        {"material y offset", 0, 0, 0.25f, 0, 0.75f, 0, 8191},
        {"box centred at y 1", 1, 0, 0, 1.5f, 0, 4095, 0},
        {"left of the map", 0, 0, 0, -1, 0, -8191, 0},
    };
    // stx is (y - box centre - material x) / xscale x 16383: y 2.25 gives 1.125 maps, 18430, and y
    // -1 gives -8191. Neither is wrapped back into the map.
    for (const Case& k : cases) {
        ent.ymin = k.boxy - 1, ent.ymax = k.boxy + 1;
        mat.t.texture.xscale = 2;
        mat.t.texture.x = k.ox;
        mat.t.texture.y = k.oy;
        calctxp();
        // Starting at the second column puts the frame's y and z axes into the entry's rc and tc
        // columns.
        takecolumns(1);
        Tex t{-1, -1};
        txplanar(&ent, 0.3f, k.y, k.z, &t.stx, &t.sty);
        EXPECT_EQ(k.stx, t.stx) << k.what;
        EXPECT_EQ(k.sty, t.sty) << k.what;
    }
}

// The reflected azimuth is twice the normal's less the eye's. In the clamped row these are 6.2 and
// 6.0, so 6.4 exceeds 2pi and stays at 10922 instead of starting again near 0.
TEST_F(MathTest, ReflectionMirrorsTheViewAboutTheNormal) {
    struct Case {
        const char* what;
        float ex, ey, ez, nx, ny, nz;
        int stx, sty;
    } cases[] = {
        // Normal pointing at the eye: the view reflects onto itself,
        // stx = trunc(atan(4/3) x 1738.2903), sty = trunc(3pi/4 x 5214.8711).
        {"onto itself", 3, 4, 5, 3, 4, 5, 1611, 12287},
        {"beta below alpha", 1, 1, 0, 1, 0, 0, 9556, 8191},           // 7pi/4
        {"beta above alpha", 1, 0, 0, 1, 1, 0, 2730, 8191},           // pi/2
        {"beta more than pi above", 1, 0, 0, 1, -1, 0, 8191, 8191},   // 3pi/2
        {"clamped to 2pi, not wrapped", 0.9601703f, -0.2794155f, 0, 0.9965421f, -0.0830894f, 0, 10922, 8191},
        {"eye overhead, normal up", 0, 0, 5, 0, 0, 1, 8191, 16383},
        {"elevation clamped at pi", 1, 0, 1, 0, 0, 1, 5460, 16383},   // alpha' = pi, rounded down
        {"elevation clamped at 0", 1, 0, -1, 0, 0, -1, 5460, 0},
    };
    for (const Case& k : cases) {
        // The eye is given relative to the vertex, which lies off the origin so that a forgotten
        // subtraction changes the result.
        camx = 2 + k.ex, camy = -1 + k.ey, camz = 0.5f + k.ez;
        Tex t{-1, -1};
        txreflection(2, -1, 0.5f, k.nx, k.ny, k.nz, &t.stx, &t.sty);
        EXPECT_EQ(k.stx, t.stx) << k.what;
        EXPECT_EQ(k.sty, t.sty) << k.what;
    }
}

TEST_F(MathTest, TransparentMapProjectsAlongWorldY) {
    struct Case {
        const char* what;
        float xmin, xmax, zmin, zmax, x, z;
        int stx, sty;
    } cases[] = {
        {"zero width box", 2, 2, 0, 4, 2, 1, 0, 4095},
        {"far corner", 0, 2, 0, 4, 2, 4, 16383, 16383},
        {"centre", -1, 1, -1, 1, 0, 0, 8191, 8191},
        {"outside a flat box", 2, 2, 1, 1, 3, 1, 16383, 0},
    };
    for (const Case& k : cases) {
        ent.xmin = k.xmin, ent.xmax = k.xmax, ent.zmin = k.zmin, ent.zmax = k.zmax;
        txtransparent_setup(&ent);
        Tex t{-1, -1};
        // World y is 7, outside the box, and must not matter.
        txtransparent(&ent, k.x, 7, k.z, &t.stx, &t.sty);
        EXPECT_EQ(k.stx, t.stx) << k.what;
        EXPECT_EQ(k.sty, t.sty) << k.what;
    }
    // The wrapping maps share tmapfacx and tmapfacy, so txwrap_setup has to bring their constants
    // back after a transparent entry.
    txwrap_setup();
    EXPECT_EQ(kTmapFacX, tmapfacx);
    EXPECT_EQ(kTmapFacY, tmapfacy);
}

// A pair more than 5461 apart has its lower value raised by 10922. For 1000, 6462, 3000 the pairs
// 1-2, 1-3, 2-3 in turn raise vertex 1 to 11922, vertex 3 to 13922, then vertex 2 to 17384. The
// reflection limit applies after the raising: limiting first would leave the third vertex at
// 11222.
TEST_F(MathTest, SeamCorrectionRaisesTheFarSideOfTheSeam) {
    struct Case {
        int in[3];
        bool reflection;
        int out[3];
    } cases[] = {
        {{10800, 100, 200}, false, {10800, 11022, 11122}},
        {{100, 10800, 200}, false, {11022, 10800, 11122}},
        {{200, 100, 10800}, false, {11122, 11022, 10800}},
        {{1000, 6461, 3000}, false, {1000, 6461, 3000}},       // exactly half a turn apart
        {{1000, 6462, 3000}, false, {11922, 17384, 13922}},   // each pair sees the last
        {{20000, 19000, 300}, true, {16383, 16383, 16383}},    // reflection: at most 16383
        {{20000, 19000, 300}, false, {20000, 19000, 22144}},
        {{2147483000, 0, 0}, false, {2147483000, 10922, 10922}},
    };
    for (const Case& k : cases) {
        int s[3] = {k.in[0], k.in[1], k.in[2]};
        txseam(&s[0], &s[1], &s[2], k.reflection);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(k.out[i], s[i]) << k.in[0] << "/" << k.in[1] << "/" << k.in[2] << " vertex " << i + 1;
    }
}

}  // namespace
}  // namespace kmx
