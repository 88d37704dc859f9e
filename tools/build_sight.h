// build_sight.h -- painter's orders checked against what eyes see.
//
// One table serves every eye of a direction's class, and the BSP walk that
// makes it decides each plane for the majority of the class: eyes just above
// a ground plane, or legs crossing legs, then see faces painted in the wrong
// order. Here the faces of one direction are drawn with a depth buffer from
// many eyes of the class, at the camera's distance and farther; wherever a
// face is seen in front of another that covers the same pixel, it must be
// painted after it. The order is then the one that breaks the fewest of
// these pixel-weighted constraints, with the BSP order deciding where the
// eyes leave it free.
#pragma once
#include <array>
#include <functional>
#include <vector>

#include "tools/build_mesh.h"

namespace kmx::build {

struct SightFace {
    Vec3 p[3];    // counter-clockwise seen from the front
    int key;      // faces of one key are kept together where the eyes allow
    // Painted in one colour that follows from its normal alone (flat
    // shading, no map): faces of one key facing the same way then look
    // alike wherever they overlap, in one plane or not.
    bool flat = false;
};

struct SightCamera {
    Vec3 target;
    double distance = 0;   // the scene camera's; eyes go out from there
    double focal = 1.93;   // the camera record's focal length
};

struct SightStats {
    double weight = 0;      // pixel-weighted constraints collected
    double broken = 0;      // of that, what the orders leave broken
    long eyes = 0;
};

// For each direction k, the faces of orders[k] (indices into faces, back to
// front) reordered for the eyes of k's class. With bleed, also for where the
// renderer's rounding paints a face past its edges: exact to the pixel at
// the saver's smallest size, but the material runs come out many times more
// (faint silhouettes go before what lies behind them). onprogress gets 0..1.
std::array<std::vector<int>, 32> orderbysight(const std::vector<SightFace>& faces,
                                              const std::array<std::vector<int>, 32>& orders,
                                              const SightCamera& cam, bool bleed = true,
                                              const std::function<void(double)>& onprogress = {},
                                              SightStats* stats = nullptr);

}  // namespace kmx::build
