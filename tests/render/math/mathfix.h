// mathfix.h -- the state every maths test starts from: the reference
// camera, a 320 x 200 frame, "Normal" orientation, the light
// overhead, and a render entry with a unit box around the origin.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dib/framebuf.h"
#include "render/math/math.h"

namespace kmx {

class MathTest : public ::testing::Test {
protected:
    mem_render_entry_s ent{};
    mem_object_header_s mat{};

    void SetUp() override {
        camx = 10, camy = -20, camz = 5;
        tarx = 1, tary = 2, tarz = 3;
        focl = 1.0f;
        CamRotRate = CamPanRate = CamZoomRate = 0;
        CamFHeight = 1.7f;
        movem = 0;
        ltal = 1.5707964f;
        ltaz = 0;
        picw = 320, pich = 200;
        framebuf_derive();
        Orientation = 1;
        iminv = 1;
        txwrap_setup();
        objcx = objcy = objcz = 0;
        std::memset(&ent, 0, sizeof ent);
        std::memset(&mat, 0, sizeof mat);
        ent.xmin = ent.ymin = ent.zmin = -1;
        ent.xmax = ent.ymax = ent.zmax = 1;
        mat.type = kObjTexture;
        mat.t.texture.xscale = mat.t.texture.yscale = mat.t.texture.zscale = 1;
        reap = &ent;
        ohap2 = &mat;
        resetview();
    }

    void TearDown() override {
        reap = nullptr;
        ohap2 = nullptr;
    }

    // The list builder's copy of column j of the global rc into the entry's
    // rc, tc, zc columns (the planar frame uses columns 2 and 3).
    void takecolumns(int first) {
        const float m[4][4] = {{rc11, rc12, rc13, rc14}, {rc21, rc22, rc23, rc24},
                               {rc31, rc32, rc33, rc34}, {rc41, rc42, rc43, rc44}};
        float* dst[3][4] = {{&ent.rc11, &ent.rc21, &ent.rc31, &ent.rc41},
                            {&ent.tc11, &ent.tc21, &ent.tc31, &ent.tc41},
                            {&ent.zc11, &ent.zc21, &ent.zc31, &ent.zc41}};
        for (int k = 0; k < 3 && first + k < 4; ++k)
            for (int i = 0; i < 4; ++i) *dst[k][i] = m[i][first + k];
    }

    // (x, y, z, 1) x tc, first three columns.
    static void toview(float x, float y, float z, float v[3]) {
        v[0] = x * tc11 + y * tc21 + z * tc31 + tc41;
        v[1] = x * tc12 + y * tc22 + z * tc32 + tc42;
        v[2] = x * tc13 + y * tc23 + z * tc33 + tc43;
    }
};

}  // namespace kmx
