// The 32 view directions and the classification of the camera, and the
// camera motion primitives.
#include "mathfix.h"

namespace kmx {
namespace {

// Checks the table of 32 viewing directions, the choice of an entry for the current camera, and
// the orbit, pan and dolly moves. The classification takes the direction from target to eye out of
// the camera globals, and the moves rewrite those same globals, so each case sets both points
// before its call. The table is tested on its own as well, because a wrong entry would otherwise
// show only as a wrong class.
TEST_F(MathTest, DirectionTableIsTwoAntipodalPolyhedra) {
    // A mistyped constant breaks its pair or its unit length.
    const int pairs[][2] = {{0, 7},   {1, 8},   {2, 9},   {3, 5},   {4, 6},   {10, 11}, {12, 24}, {13, 25},
                            {14, 26}, {15, 22}, {16, 23}, {17, 29}, {18, 30}, {19, 31}, {20, 27}, {21, 28}};
    // The pairs name every index from 0 to 31 once, so no entry escapes the check.
    for (const auto& p : pairs)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(-ddhdir[p[0]][k], ddhdir[p[1]][k], 1.5e-6f) << p[0] << "/" << p[1] << " axis " << k;
    for (int i = 0; i < 32; ++i) {
        const float* d = ddhdir[i];
        EXPECT_NEAR(1, d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 2e-6f) << i;
    }
    EXPECT_EQ(0.982246f, ddhdir[29][2]);
    EXPECT_EQ(0.960954f, ddhdir[23][1]);
    EXPECT_EQ(-0.894427f, ddhdir[0][2]);
}

TEST_F(MathTest, ViewingDirectionClass) {
    struct Case {
        const char* what;
        float dx, dy, dz;
        int k;
    } cases[] = {
        {"eye straight above", 0, 0, 7, 29},
        {"eye on the +y side, same height", 0, 3, 0, 23},
        {"eye on the target", 0, 0, 0, 0},
        {"eye closer than the tolerance", 1e-7f, 0, 0, 0},
        {"eye straight below", 0, 0, -2, 17},
    };
    // The nearest entry is wanted, not an exact match: straight up gives 29, whose z is 0.982246,
    // and straight down its opposite, 17. Added to tarx 1, the offset 1e-7 rounds to one float
    // step, so the tolerance is tested with a distance that is not zero.
    for (const Case& k : cases) {
        camx = tarx + k.dx, camy = tary + k.dy, camz = tarz + k.dz;
        EXPECT_EQ(k.k, whichddhv()) << k.what;
    }
    // Each direction must win against the other 31, at a distance other than 1.
    for (int i = 0; i < 32; ++i) {
        camx = tarx + 5 * ddhdir[i][0], camy = tary + 5 * ddhdir[i][1], camz = tarz + 5 * ddhdir[i][2];
        EXPECT_EQ(i, whichddhv()) << "eye along direction " << i;
    }
}

// For unit vectors this score is 2 + 2 cos of the angle between them, so it grows as they draw
// together.
TEST_F(MathTest, ScoreIsTheSquaredLengthOfTheSum) {
    cvx = 1, cvy = 2, cvz = -3;
    EXPECT_EQ(12.0f, getvave(1, 0, 1));   // (2, 2, -2)
}

// Positive angles turn clockwise seen from above, and a positive dolly backs away from the target,
// moving both points. For -2 along the slope the unit vector is (0.6, 0, 0.8), so both points
// shift by (-1.2, 0, -1.6).
TEST_F(MathTest, CameraMoves) {
    struct Case {
        const char* what;
        int move;                   // 0 orbit, 1 pan, 2 dolly
        float rate;
        int walk;
        float eye[3], tar[3], eye2[3], tar2[3];
    } cases[] = {
        {"orbit 90", 0, 90, 0, {10, 0, 5}, {0, 0, 0}, {0, -10, 5}, {0, 0, 0}},
        {"orbit -90 about an offset target", 0, -90, 0, {4, 2, 1}, {1, 2, 3}, {1, 5, 1}, {1, 2, 3}},
        {"pan 90", 1, 90, 0, {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, -10, 0}},
        {"dolly 1", 2, 1, 0, {0, 0, 2}, {0, 10, 2}, {0, -1, 2}, {0, 9, 2}},
        {"dolly -2 along a slope", 2, -2, 0, {3, 0, 4}, {0, 0, 0}, {1.8f, 0, 2.4f}, {-1.2f, 0, -1.6f}},
        {"dolly 1, walk mode", 2, 1, 1, {0, 0, 2}, {0, 10, 2}, {0, -1, 1.5f}, {0, 9, 1.5f}},
        {"dolly, eye on target", 2, 1, 1, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& k : cases) {
        camx = k.eye[0], camy = k.eye[1], camz = k.eye[2];
        tarx = k.tar[0], tary = k.tar[1], tarz = k.tar[2];
        // Walk mode brings the eye to CamFHeight, 1.5, and the target drops by the same 0.5. With
        // the eye on its target nothing moves, not even the height.
        movem = k.walk;
        CamFHeight = 1.5f;
        CamRotRate = CamPanRate = CamZoomRate = k.rate;
        if (k.move == 0) rotatecam();
        if (k.move == 1) pancam();
        if (k.move == 2) zoomcamo();
        const float got[6] = {camx, camy, camz, tarx, tary, tarz};
        const float want[6] = {k.eye2[0], k.eye2[1], k.eye2[2], k.tar2[0], k.tar2[1], k.tar2[2]};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(want[i], got[i], 1e-5f) << k.what << " value " << i;
    }
}

}  // namespace
}  // namespace kmx
