// Inputs found by the scene fuzzer (fuzz/corpus/scene/regress-frame-*): the
// group merge's screen-space tests met triangles whose screen corners were
// far outside the frame, at the ends of the int range.
#include <gtest/gtest.h>

#include <climits>

#include "render/frame/frame.h"

namespace kmx {
namespace {

TEST(FrameFuzzRegress, PointInSegWithCornersAtTheEndsOfTheIntRange) {
    // The edge from (0, INT_MIN) to (2, INT_MAX) rises steeply: (10, 0) lies
    // below it to the right, (0, 0) above it to the left. Taken in int, the
    // difference of the y ends wrapped round and turned the slope negative.
    EXPECT_EQ(pointinseg(0, INT_MIN, 2, INT_MAX, 10, 0, 0, 0), 0);
    EXPECT_EQ(pointinseg(0, INT_MIN, 2, INT_MAX, 10, 0, 1, -1000000), 1);
    EXPECT_EQ(pointinseg(INT_MIN, 0, INT_MAX, 0, 0, 10, 5, 3), 1);
    EXPECT_EQ(pointinseg(INT_MIN, 0, INT_MAX, 0, 0, 10, 5, -3), 0);
}

}  // namespace
}  // namespace kmx
