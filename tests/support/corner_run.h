// corner_run.h -- a random run of an order's triangles over a few points, and
// the corner cache the corner pass reads them through, for the tests that
// compare the pass with the one-point code.
#pragma once
#include <cstdint>
#include <vector>

#include "render/frame/triangle.h"

namespace kmx::test {

// Triangles 0..m-1 (m from 1 to tris.size(), drawn by pick) get corners
// among the slots' points; run lists them in order. The cache's stamp is
// new for every round, so no corner of an earlier round is taken as known.
template <class Pick>
frame_detail::cornercache_s random_run(Pick& pick, std::vector<kept_tri_s>& tris,
                                       std::vector<frame_detail::corner_s>& slots, const std::vector<float>& pts,
                                       int round, std::vector<int>* run) {
    const int m = 1 + pick(static_cast<int>(tris.size()));
    run->resize(static_cast<size_t>(m));
    for (int j = 0; j < m; j++) {
        (*run)[size_t(j)] = j;
        for (int i = 0; i < 3; i++) tris[size_t(j)].pt[i] = pick(static_cast<int>(slots.size()));
    }
    frame_detail::cornercache_s cc;
    cc.slot = slots.data();
    cc.size = static_cast<int>(slots.size());
    cc.stamp = uint32_t(round + 1);
    cc.tris = tris.data();
    cc.points = pts.data();
    return cc;
}

}  // namespace kmx::test
