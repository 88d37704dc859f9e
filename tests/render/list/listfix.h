// listfix.h -- a frame buffer and a hand-filled scene model for the render
// list and background tests. Scenes are stored straight into the model's
// tables (no file), so references to numbers no record defines can be made.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dib/framebuf.h"
#include "render/list/background.h"
#include "render/list/list.h"
#include "render/math/math.h"
#include "scene/model.h"
#include "scene/settings.h"

namespace kmx {

// A frame of w x h with its row table and transparency plane.
struct TestFrame {
    std::vector<uint8_t> pix, trans;
    void make(int w, int h) {
        pix.assign(size_t(w) * h, 0);
        trans.assign(size_t(w) * h, 0);
        framebuf_attach(w, h, pix.data(), trans.data());
    }
    uint8_t at(int x, int y) const { return pix[size_t(y) * picw + x]; }
    ~TestFrame() {
        if (transa == trans.data()) transa = nullptr;
    }
};

// The start-up camera and light, the given frame size, grouping on.
inline void resetview(TestFrame& f, int w = 320, int h = 200) {
    f.make(w, h);
    camx = 10, camy = 0, camz = 0;
    tarx = 0, tary = 0, tarz = 0;
    focl = 1.93f;
    ltal = 1.5707964f, ltaz = 0;
    Orientation = 1;
    iminv = 1;
    maxmpass = 3;
    rmergesw = 0;
    reapbase = nullptr;
}

struct Box {
    float xmin, ymin, zmin, xmax, ymax, zmax;
};
// A cube of half side s around (x, y, z); s 0 gives a single point.
inline Box cube(float x, float y, float z, float s = 0.5f) {
    return {x - s, y - s, z - s, x + s, y + s, z + s};
}

// Records appended to objs in file order, entered in the number tables.
struct ModelBuilder {
    mem_object_header_s* add(int type) {
        auto* o = pa_store<mem_object_header_s>(&objs, file_no_obj++);
        o->type = type;
        return o;
    }
    static void enter(vas* table, int no, mem_object_header_s* o) { *pa_store_slot(table, no) = o; }

    mem_object_header_s* texture(int no, int map_type = 0, float trans = 0, float reflection = 0) {
        auto* o = add(kObjTexture);
        mem_texture_s& t = o->t.texture;
        t.texture_no = no;
        t.map_type = map_type;
        t.trans = trans;
        t.reflection = reflection;
        t.x_freq = t.y_freq = 1;
        // Distinct placement values, so that every column of a frame differs.
        t.x = 0.5f, t.y = -0.25f, t.z = 0.125f;
        t.xscale = 2, t.yscale = 3, t.zscale = 4;
        t.izro = 0.2f, t.xrot = 0.3f, t.zrot = 0.1f;
        enter(&texs, no, o);
        return o;
    }
    // A geometry whose 32 view orders hold `orders` triangle numbers each.
    mem_object_header_s* geometry(int no, Box b, int tex, int rend_mode = 0, int type = kObjGeometryF,
                                  int orders = 1) {
        auto* o = add(type);
        mem_geometry_s& g = o->t.geometry;
        g.geom_no = no;
        g.xmin = b.xmin, g.ymin = b.ymin, g.zmin = b.zmin;
        g.xmax = b.xmax, g.ymax = b.ymax, g.zmax = b.zmax;
        g.texture = tex;
        g.rend_mode = rend_mode;
        g.points = new vas{};
        g.triangles = new vas{};
        for (int k = 0; k < 32; k++) {
            g.ddh[k] = new vas{};
            for (int i = 0; i < orders; i++) pa_ddh_store(g.ddh[k], i, 0);
            g.no_ddh[k] = orders;
        }
        enter(&geos, no, o);
        return o;
    }
    mem_object_header_s* instance(const std::vector<int>& geoms, int rend_mode = 0, int type = kObjInstance) {
        auto* o = add(type);
        mem_geom_instance_s& gi = o->t.geom_instance;
        gi.no_geom = int(geoms.size());
        gi.rend_mode = rend_mode;
        gi.geoms = new vas{};
        gi.instances = new vas{};
        for (size_t i = 0; i < geoms.size(); i++) pa_store<geom_instance_s>(gi.geoms, int(i))->geom_no = geoms[i];
        return o;
    }
};

// A fresh temporary folder for one test.
inline std::string testdir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / ("kmx_list_" + name);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

}  // namespace kmx
