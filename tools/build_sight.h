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
#include <cstdint>
#include <functional>
#include <utility>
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

// Which triangles of m win a pixel of some depth-buffered drawing (1024
// pixels square, the mesh's bounding sphere about target filling it) from
// eyes spread all around target at distance and farther, each looking at
// target and seeing only the faces that face it. Empty when fewer than
// hiddenshare of them are hidden, or when an eye may come inside the
// sphere (it could see anything). onprogress hears the share of the eyes
// drawn, on the calling thread.
std::vector<char> seenfaces(const Mesh& m, Vec3 target, double distance, double hiddenshare,
                            const std::function<void(double)>& onprogress = {});

// The rows the renderer paints of a face with screen corners (sx, sy): its
// corners truncated to whole pixels and sorted by row; the long edge (first
// to last corner) against the upper short edge on rows y1..y2, then against
// the lower one restarted at the middle corner but read a row late; x
// stepped in 16.16 from a half-pixel start, the step truncated. Calls
// row(y, xa, xb) for each row, unclipped, with the two readings in either
// order: every pixel between them is painted.
template <class Row>
void walkrows(const double sx[3], const double sy[3], Row&& row) {
    struct V {
        int x, y;
    } v[3];
    for (int k = 0; k < 3; ++k) v[k] = {static_cast<int>(sx[k]), static_cast<int>(sy[k])};
    if (v[1].y < v[0].y) std::swap(v[0], v[1]);
    if (v[2].y < v[0].y) std::swap(v[0], v[2]);
    if (v[2].y < v[1].y) std::swap(v[1], v[2]);
    struct E {
        int64_t xc, xinc;
        void start(V a, V b) {
            const int d = b.y - a.y;
            const int64_t diff = b.x - a.x;
            xc = int64_t(a.x) * 65536 + 32768;
            xinc = d <= 0 ? diff * 65536 : (diff < 0 ? -((-diff * 65536) / d) : (diff * 65536) / d);
        }
        int next() {
            const int x = static_cast<int>(xc >> 16);
            xc = static_cast<int32_t>(xc + xinc);
            return x;
        }
    } e1, e2;
    e1.start(v[0], v[2]);
    e2.start(v[0], v[1]);
    int y = v[0].y;
    for (; y <= v[1].y; ++y) {
        const int a = e1.next(), b = e2.next();
        row(y, a, b);
    }
    e2.start(v[1], v[2]);
    for (; y <= v[2].y; ++y) {
        const int a = e1.next(), b = e2.next();
        row(y, a, b);
    }
}

}  // namespace kmx::build
