// The camera model, the view-pyramid planes, light, highlight and shade
// rules, and the guards against degenerate cameras and inputs.
#include <cmath>
#include <limits>

#include "mathfix.h"

namespace kmx {
namespace {

// Checks the camera pipeline stage by stage: matrix products, the view transform tc from calct,
// projection to pixels, the planes of the view pyramid, and the light, half vector and facing
// column that the shade functions use. Inputs and results are mostly globals, so a test sets the
// camera or light, runs the calc call and then reads the matrix. The later tests feed in
// degenerate cameras. There the order of calls matters, because calct falls back on what the frame
// before left behind.
constexpr float kAny = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A NaN as the wanted value marks a component the case does not pin down, and the check is
// skipped. A NaN in got still fails, since no difference to it is within the tolerance.
void expectnear(float want, float got, float tol, const char* what) {
    if (!std::isnan(want)) {
        EXPECT_NEAR(want, got, tol) << what;
    }
}

bool allfinite(std::initializer_list<float> v) {
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}
// Expands to the sixteen tc scalars where it is used, so it tests the matrix as it stands at that
// moment.
#define KMX_TC_FINITE allfinite({KMX_MATRIX_SCALARS(tc)})

TEST_F(MathTest, ProductsTakeRowsOfTheLeftTimesColumnsOfTheRight) {
    float* ma[16] = {&a11, &a12, &a13, &a14, &a21, &a22, &a23, &a24,
                     &a31, &a32, &a33, &a34, &a41, &a42, &a43, &a44};
    float* mb[16] = {&b11, &b12, &b13, &b14, &b21, &b22, &b23, &b24,
                     &b31, &b32, &b33, &b34, &b41, &b42, &b43, &b44};
    float* mc_[16] = {&c11, &c12, &c13, &c14, &c21, &c22, &c23, &c24,
                      &c31, &c32, &c33, &c34, &c41, &c42, &c43, &c44};
    float la[16], lb[16];
    // The left matrix holds 1 to 16. The right one holds 17 to 32 shuffled, since 3k mod 16 takes
    // each value once, so a swapped row or column changes the sums. Small whole numbers stay exact
    // in float, which allows EXPECT_EQ.
    for (int k = 0; k < 16; ++k) *ma[k] = la[k] = float(k + 1), *mb[k] = lb[k] = float(17 + k * 3 % 16);
    multar_ab();
    float want[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            want[i * 4 + j] = 0;
            for (int k = 0; k < 4; ++k) want[i * 4 + j] += la[i * 4 + k] * lb[k * 4 + j];
            EXPECT_EQ(want[i * 4 + j], *mc_[i * 4 + j]) << "c" << i + 1 << j + 1;
        }
    // Uses the c that multar_ab has just left and overwrites a, which is why the expected values
    // come from the copies in want and lb.
    multar_cb();   // a = c x b
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float w = 0;
            for (int k = 0; k < 4; ++k) w += want[i * 4 + k] * lb[k * 4 + j];
            EXPECT_EQ(w, *ma[i * 4 + j]) << "a" << i + 1 << j + 1;
        }
}

TEST_F(MathTest, ViewTransformOfTheReferenceCamera) {
    // Eye (10, -20, 5), target (1, 2, 3), focl 1: d = (9, -22, 2), h = 23.7697,
    // r = 23.8537; up and right of the target scale by 1.5 h/r and 1.5 (22/h).
    struct Case {
        float x, y, z, vx, vy, vz;
    } cases[] = {
        {1, 2, 3, 0, 0, 23.8537f},           // target on the axis
        {10, -20, 5, 0, 0, 0},               // eye at the origin
        {1, 2, 4, 0, 1.4947f, kAny},         // above the target: view y up
        {2, 2, 3, 1.3883f, kAny, kAny},      // +x is to the right of this line of sight
    };
    calct();
    EXPECT_FLOAT_EQ(1.5f, scr_ratio);
    EXPECT_EQ(100.0f, camd);
    for (const Case& k : cases) {
        float v[3];
        toview(k.x, k.y, k.z, v);
        expectnear(k.vx, v[0], 1e-4f, "vx");
        expectnear(k.vy, v[1], 1e-4f, "vy");
        expectnear(k.vz, v[2], 1e-4f, "vz");
    }
    // transfsc takes its point from ux, uy, uz and leaves the pixel in sx, sy. The target must
    // land on the frame's centre, picw1, pich1.
    ux = 1, uy = 2, uz = 3;
    transfsc();
    EXPECT_EQ(picw1, sx);
    EXPECT_EQ(pich1, sy);
    ux = 1, uy = 2, uz = 4;
    transfsc();
    EXPECT_GT(sy, pich1);   // bottom-up rows: a larger row is higher on the screen
    EXPECT_EQ(picw1, sx);
}

// The sign of view y follows iminv alone: with iminv 0 it is negated, whichever Orientation is
// set.
TEST_F(MathTest, ImageOrientationSignsViewY) {
    struct Case {
        int iminv, orientation;
        float vy;
    } cases[] = {{1, 1, 1.4947f}, {1, -1, 1.4947f}, {0, 1, -1.4947f}, {0, -1, -1.4947f}};
    for (const Case& k : cases) {
        iminv = k.iminv;
        Orientation = k.orientation;
        calct();
        float v[3];
        toview(1, 2, 4, v);
        EXPECT_NEAR(k.vy, v[1], 1e-4f) << "iminv " << k.iminv << " Orientation " << k.orientation;
    }
}

// The first rc column is the unit vector (9, -22, 2) / 23.8537, and its fourth element is 0
// because a direction has no offset.
TEST_F(MathTest, ViewAlignedFramePointsFromTargetToEye) {
    calcr();
    EXPECT_NEAR(0.3773f, rc11, 1e-4f);
    EXPECT_NEAR(-0.9223f, rc21, 1e-4f);
    EXPECT_NEAR(0.0838f, rc31, 1e-4f);
    EXPECT_EQ(0.0f, rc41);
}

TEST_F(MathTest, PyramidPlanesArePositiveOnTheVisibleSideOfEachEdge) {
    // 320 x 200 at view depth 10: x = (sx - 160) / 10, y = (sy - 100) / 10.
    calct();
    calcvt();
    // The third column of each plane matrix holds the four plane coefficients; pointers to them
    // let one loop test all the edges.
    struct Plane {
        const char* name;
        const float *p13, *p23, *p33, *p43;
    } planes[] = {{"right", &vr13, &vr23, &vr33, &vr43},
                  {"left", &vl13, &vl23, &vl33, &vl43},
                  {"top (row 0)", &vt13, &vt23, &vt33, &vt43},
                  {"bottom (row pich)", &vb13, &vb23, &vb33, &vb43}};
    struct Case {
        int plane;
        float sx, sy;
        bool inside;
    } cases[] = {
        {0, 319.5f, 100, true}, {0, 320.5f, 100, false},
        {1, 0.5f, 100, true},   {1, -0.5f, 100, false},
        {2, 160, 0.5f, true},   {2, 160, -0.5f, false},
        {3, 160, 199.5f, true}, {3, 160, 200.5f, false},
    };
    for (const Case& k : cases) {
        const Plane& p = planes[k.plane];
        // With camd 100 a pixel is centre + 100 x / z, so depth 10 makes one pixel 0.1 units.
        // Right edge: 319.5 gives x 15.95, inside, and 320.5 gives 16.05, outside.
        const float z = 10, x = (k.sx - 160) / 10, y = (k.sy - 100) / 10;
        const float d = x * *p.p13 + y * *p.p23 + z * *p.p33 + *p.p43;
        EXPECT_EQ(k.inside, d > 0) << p.name << " at (" << k.sx << ", " << k.sy << "): " << d;
    }
}

// The shade is 255 times the dot product of normal and light, truncated and kept in 0 to 255. At
// 45 degrees that is 255 x 0.7071 = 180.3, so 180.
TEST_F(MathTest, LightDirectionAndShades) {
    struct Case {
        float ltal, ltaz, nx, ny, nz;
        int sn;
    } cases[] = {
        {1.5707964f, 0, 0, 0, 1, 255},          // overhead light, face up
        {1.5707964f, 0, 1, 0, 0, 0},            // vertical face
        {1.5707964f, 0, 0, 0, -1, 0},           // face down
        {1.5707964f, 0, 0, 0, 2, 255},          // non-unit normal: 510 would leave the table
        {0.7853982f, 1.5707964f, 0, 0, 1, 180}, // light 45 degrees up from +y
        {0.7853982f, 1.5707964f, 0, 1, 0, 180},
        {0.7853982f, 1.5707964f, 0, -1, 0, 0},
    };
    for (const Case& k : cases) {
        ltal = k.ltal;
        ltaz = k.ltaz;
        calcl();
        EXPECT_EQ(k.sn, lightshade(k.nx, k.ny, k.nz))
            << "light " << k.ltal << "/" << k.ltaz << " normal " << k.nx << "," << k.ny << "," << k.nz;
        // The light direction is stored twice, as the first column of lc and the first row of mc,
        // and the two must agree.
        EXPECT_FLOAT_EQ(mc11, lc11);
        EXPECT_FLOAT_EQ(mc12, lc21);
        EXPECT_FLOAT_EQ(mc13, lc31);
        EXPECT_EQ(0.0f, lc41);
    }
    ltal = 1.5707964f, ltaz = 0;
    calcl();
    // A tolerance is needed because the cosine of a float pi/2 is not exactly 0.
    EXPECT_NEAR(0, lc11, 1e-6f);
    EXPECT_NEAR(0, lc21, 1e-6f);
    EXPECT_NEAR(1, lc31, 1e-6f);
}

// The half vector is the normalised sum of the direction to the eye and the direction to the
// light. A vector without length counts as +x: an eye on the box centre gives (1, 0, 0) + (0, 0,
// 1), hence 0.7071 twice, and opposite directions, which cancel, give (1, 0, 0).
TEST_F(MathTest, HalfVectorBetweenViewerAndLight) {
    const float s3 = 0.57735027f;
    struct Case {
        const char* what;
        float ex, ey, ez, ltal, ltaz, hx, hy, hz;
    } cases[] = {
        {"light = view, overhead", 0, 0, 10, 1.5707964f, 0, 0, 0, 1},
        {"light = view, diagonal", 5, 5, 5, 0.61547971f, 0.7853982f, s3, s3, s3},
        {"light opposite to view", 0, 0, -10, 1.5707964f, 0, 1, 0, 0},
        {"eye on the box centre", 0, 0, 0, 1.5707964f, 0, 0.70710677f, 0, 0.70710677f},
        {"both below", 0, 0, -10, -1.5707964f, 0, 0, 0, -1},
        {"light = view, from -x", -5, 0, 0, 0, 3.1415927f, -1, 0, 0},
    };
    ent.xmin = 2, ent.xmax = 4, ent.ymin = -1, ent.ymax = 1, ent.zmin = 0, ent.zmax = 6;   // centre (3, 0, 3)
    for (const Case& k : cases) {
        // Eye offsets are relative to the box centre, which lies off the origin so that measuring
        // from the origin would fail.
        camx = 3 + k.ex, camy = k.ey, camz = 3 + k.ez;
        ltal = k.ltal, ltaz = k.ltaz;
        calcl();
        calch();
        EXPECT_NEAR(k.hx, hc11, 1e-5f) << k.what;
        EXPECT_NEAR(k.hy, hc21, 1e-5f) << k.what;
        EXPECT_NEAR(k.hz, hc31, 1e-5f) << k.what;
        EXPECT_EQ(0.0f, hc41) << k.what;
    }
}

// The level is 31 (q - t) / (1 - t), truncated and limited to 31, with q the dot product of normal
// and H. For q 0.95 and t 0.9 that is 15.5, so 15. A threshold of 1 would divide by zero and a
// larger one turn the sign round, so both must give 0.
TEST_F(MathTest, HighlightLevels) {
    ent.hc11 = 0, ent.hc21 = 0, ent.hc31 = 1, ent.hc41 = 0;   // H straight up
    // Completes a unit normal whose z, and so its q, is 0.95.
    const float nx95 = std::sqrt(1 - 0.95f * 0.95f);
    struct Case {
        const char* what;
        int sn;
        float nx, nz, t;
        int hl;
    } cases[] = {
        {"normal = H", 255, 0, 1, 0.9f, 31},
        {"q 0.95", 200, nx95, 0.95f, 0.9f, 15},
        {"below the threshold", 200, 0.6f, 0.8f, 0.9f, 0},
        {"unlit vertex", 0, 0, 1, 0.9f, 0},
        {"threshold 1", 255, 0, 1, 1.0f, 0},
        {"threshold above 1, long normal", 255, 0, 2, 1.5f, 0},
        {"long normal", 255, 0, 3, 0.9f, 31},
        {"threshold 0, q 0.5", 255, 0.8660254f, 0.5f, 0.0f, 15},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.hl, highlightlevel(k.sn, k.nx, 0, k.nz, &ent, k.t)) << k.what;
}

TEST_F(MathTest, FacingShadeFollowsTheViewAlignedColumn) {
    // facingshade reads the entry, not the globals, so the column from calcr must be copied first.
    calcr();
    takecolumns(0);
    struct Case {
        float nx, ny, nz;
        int sn;
    } cases[] = {
        {9 / 23.853720f, -22 / 23.853720f, 2 / 23.853720f, 255},   // facing the eye
        {-9 / 23.853720f, 22 / 23.853720f, -2 / 23.853720f, 0},    // facing away
        {0, 0, 1, 21},                                             // 255 x 0.0838
        {18 / 23.853720f, -44 / 23.853720f, 4 / 23.853720f, 255},  // long normal
    };
    for (const Case& k : cases) EXPECT_EQ(k.sn, facingshade(k.nx, k.ny, k.nz, &ent));
}

// A plain cast of NaN or of a value beyond int is undefined in C++, so ftoi has to settle these
// cases itself. 2147483520 is the largest float that still fits an int.
TEST_F(MathTest, FloatToIntTruncatesAndSaturates) {
    struct Case {
        float f;
        int i;
    } cases[] = {
        {1.9f, 1}, {-1.9f, -1}, {-0.5f, 0}, {16383.99f, 16383},
        {2147483520.0f, 2147483520}, {3e9f, std::numeric_limits<int>::max()},
        {-3e9f, std::numeric_limits<int>::min()}, {kInf, std::numeric_limits<int>::max()},
        {-kInf, std::numeric_limits<int>::min()}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.i, ftoi(k.f)) << k.f;
}

// Degenerate cameras: each keeps a finite transform. An eye straight above
// or below keeps the previous frame's azimuth, an eye on its target the
// previous frame's whole orientation; a NaN camera the previous matrix.
TEST_F(MathTest, EyeAboveOrBelowTargetLooksStraightDown) {
    struct Case {
        float camz, vz;
    } cases[] = {{10, 7}, {-4, 7}};
    for (const Case& k : cases) {
        // In the second round the camera still stands at (1, 2, 10), so the azimuth has to survive
        // a second vertical frame in a row.
        calct();                        // the frame before, with the fixture's camera
        camx = 1, camy = 2, camz = k.camz;
        calct();
        ASSERT_TRUE(KMX_TC_FINITE) << "camz " << k.camz;
        float v[3];
        toview(1, 2, 3, v);
        EXPECT_NEAR(0, v[0], 1e-5f);
        EXPECT_NEAR(0, v[1], 1e-5f);
        EXPECT_NEAR(k.vz, v[2], 1e-5f);
        // The old azimuth: the direction 22/h of +x still runs to the right.
        toview(2, 2, 3, v);
        EXPECT_NEAR(1.5f * 22 / 23.769729f, v[0], 1e-4f);
        calcr();
        EXPECT_NEAR(0, rc11, 1e-6f);
        EXPECT_NEAR(0, rc21, 1e-6f);
        // The target is at z 3: an eye above it gives a column pointing up, an eye below it one
        // pointing down.
        EXPECT_NEAR(k.camz > 3 ? 1 : -1, rc31, 1e-6f);
        ux = 1, uy = 2, uz = 3;
        transfsc();
        EXPECT_EQ(picw1, sx);
        EXPECT_EQ(pich1, sy);
    }
}

// With no line of sight to work from, the target becomes the view origin while the turn of the
// frame before stays.
TEST_F(MathTest, EyeOnTargetKeepsThePreviousDirection) {
    calct();                            // the frame before, with the fixture's camera
    camx = tarx, camy = tary, camz = tarz;
    calct();
    ASSERT_TRUE(KMX_TC_FINITE);
    float v[3];
    toview(1, 2, 3, v);
    EXPECT_NEAR(0, v[0], 1e-6f);
    EXPECT_NEAR(0, v[1], 1e-6f);
    EXPECT_NEAR(0, v[2], 1e-6f);
    // One unit along the previous line of sight (eye -> target) is at depth 1.
    toview(1 - 9 / 23.853720f, 2 + 22 / 23.853720f, 3 - 2 / 23.853720f, v);
    EXPECT_NEAR(0, v[0], 1e-5f);
    EXPECT_NEAR(0, v[1], 1e-5f);
    EXPECT_NEAR(1, v[2], 1e-5f);
    calcr();
    EXPECT_NEAR(0.3773f, rc11, 1e-4f);
    EXPECT_NEAR(-0.9223f, rc21, 1e-4f);
    EXPECT_NEAR(0.0838f, rc31, 1e-4f);
    // The class does not follow the kept direction: an eye on its target gives 0.
    EXPECT_EQ(0, whichddhv());
}

TEST_F(MathTest, NonFiniteCameraKeepsThePreviousTransform) {
    calct();                            // the frame before, with the fixture's camera
    // A copy, because calct writes the same globals again.
    const float before[16] = {KMX_MATRIX_SCALARS(tc)};
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), kInf};
    for (float f : bad) {
        camx = f;
        calct();
        const float after[16] = {KMX_MATRIX_SCALARS(tc)};
        // Compared exactly, since the matrix must be left alone and not worked out anew; a NaN
        // element would fail as well, being unequal to itself.
        for (int k = 0; k < 16; ++k) EXPECT_EQ(before[k], after[k]) << f << " element " << k;
    }
}

// At zero depth the sign of the numerator chooses the end of the int range, and a negative zero
// depth must not flip it. The 1e30 row overflows float in the division instead. The ordinary row
// is 160 + 100 x 1 / 2 = 210.
TEST_F(MathTest, ProjectionAtZeroDepthSaturates) {
    struct Case {
        float vx, vy, vz;
        int sx, sy;
    } cases[] = {
        {1, -1, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
        {-1, 1, 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
        {0, 0, 0, 160, 100},                    // the eye itself: the centre, not 0/0
        {0, 1, -0.0f, 160, std::numeric_limits<int>::max()},
        {1e30f, 0, 1e-30f, std::numeric_limits<int>::max(), 100},
        {1, 1, 2, 210, 150},                    // in range: unchanged
    };
    for (const Case& k : cases) {
        int px = -7, py = -7;
        projectsc(k.vx, k.vy, k.vz, &px, &py);
        EXPECT_EQ(k.sx, px) << k.vx << "," << k.vy << "," << k.vz;
        EXPECT_EQ(k.sy, py) << k.vx << "," << k.vy << "," << k.vz;
    }
}

}  // namespace
}  // namespace kmx
