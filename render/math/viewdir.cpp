// viewdir.cpp -- which of the 32 stored triangle orders suits the camera.
//
// Every scene file stores one painter's order per direction of this table,
// in this order, so the values are part of the file format and must stay
// exactly as they are: 0..11 an icosahedron, 12..31 its dual dodecahedron.
#include <cmath>

#include "render/math/math.h"

namespace kmx {

const float ddhdir[32][3] = {
    {0.181898f, 0.40855f, -0.894427f},     // 0
    {-0.59521f, 0.754541f, -0.276393f},    // 1
    {-0.298381f, 0.622384f, 0.723607f},    // 2
    {0.662178f, 0.194716f, 0.723607f},     // 3
    {0.959006f, 0.062559f, -0.276393f},    // 4
    {-0.662177f, -0.194716f, -0.723607f},  // 5
    {-0.959006f, -0.062559f, 0.276393f},   // 6
    {-0.181898f, -0.40855f, 0.894427f},    // 7
    {0.59521f, -0.754541f, 0.276393f},     // 8
    {0.298381f, -0.622384f, -0.723607f},   // 9
    {0.406737f, 0.913545f, 0.0f},          // 10
    {-0.406737f, -0.913545f, 0.0f},        // 11
    {-0.323387f, -0.726339f, -0.606509f},  // 12
    {-0.850342f, -0.491723f, -0.187422f},  // 13
    {-0.649063f, -0.581338f, 0.490676f},   // 14
    {0.002289f, -0.871339f, 0.490676f},    // 15
    {0.203568f, -0.960954f, -0.187422f},   // 16
    {-0.076302f, -0.171377f, -0.982246f},  // 17
    {-0.92971f, 0.208585f, -0.303531f},    // 18
    {-0.603737f, 0.063452f, 0.794654f},    // 19
    {0.451133f, -0.406207f, 0.794654f},    // 20
    {0.777106f, -0.551339f, -0.303531f},   // 21
    {-0.002289f, 0.871339f, -0.490676f},   // 22
    {-0.203568f, 0.960954f, 0.187422f},    // 23
    {0.323387f, 0.726339f, 0.606509f},     // 24
    {0.850342f, 0.491723f, 0.187422f},     // 25
    {0.649063f, 0.581338f, -0.490676f},    // 26
    {-0.451133f, 0.406206f, -0.794654f},   // 27
    {-0.777106f, 0.551339f, 0.303531f},    // 28
    {0.076302f, 0.171377f, 0.982246f},     // 29
    {0.92971f, -0.208585f, 0.303531f},     // 30
    {0.603737f, -0.063452f, -0.794654f},   // 31
};

float getvave(float x, float y, float z) {
    const float sx1 = x + cvx, sy1 = y + cvy, sz1 = z + cvz;
    return sx1 * sx1 + sy1 * sy1 + sz1 * sz1;
}

int whichddhv() {
    cvx = camx - tarx;
    cvy = camy - tary;
    cvz = camz - tarz;
    const float len = std::sqrt(cvx * cvx + cvy * cvy + cvz * cvz);
    if (len < ptol) return 0;
    cvx = cvx / len;
    cvy = cvy / len;
    cvz = cvz / len;
    // For unit vectors the score is 2 + 2 cos(angle): the largest wins, and
    // the strict comparison lets a tie keep the earlier direction.
    float best = 0.0f;
    int besti = 0;
    for (int i = 0; i < 32; ++i) {
        const float score = getvave(ddhdir[i][0], ddhdir[i][1], ddhdir[i][2]);
        if (score > best) {
            best = score;
            besti = i;
        }
    }
    return besti;
}

}  // namespace kmx
