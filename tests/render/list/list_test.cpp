// The render list: entries per geometry reference, culling, classes, entry
// types and columns, grouping by strict overlap, the draw chain and release.
#include <algorithm>
#include <atomic>
#include <new>
#include <random>

#include "listfix.h"
#include "scene/reader.h"
#include "scene/writer.h"

// Every allocation of the test binary is counted, so a test can show that a
// frame allocates nothing once the slots exist and that release gives back
// everything. (The replacement pairs malloc with free on purpose.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_news{0}, g_live{0};
}
void* operator new(std::size_t n) {
    g_news++;
    g_live++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live--;
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace kmx {
namespace {

class RenderList : public ::testing::Test {
protected:
    void SetUp() override {
        deleterenlstruct();
        deletefilestruct();
        resetview(frame);
    }
    void TearDown() override {
        deleterenlstruct();
        deletefilestruct();
    }
    void frameonce() {
        reapbase = nullptr;
        rendlist();
    }
    static mem_render_entry_s* slot(int i) { return pa_get<mem_render_entry_s>(&renl, i); }
    // The draw chain as slot numbers.
    static std::vector<int> chain() {
        std::vector<int> v;
        for (mem_render_entry_s* e = reapbase; e && v.size() <= 40000; e = e->next_group)
            for (int i = 0;; i++)
                if (slot(i) == e) {
                    v.push_back(i);
                    break;
                }
        return v;
    }
    TestFrame frame;
    ModelBuilder m;
};

TEST_F(RenderList, OnlyDrawnInstancesGiveEntries) {
    m.texture(1);
    m.geometry(5, cube(0, 0, 0), 1);
    m.instance({5}, 0, kObjChildInstance);
    frameonce();
    EXPECT_EQ(0, renlent);
    EXPECT_EQ(nullptr, reapbase);

    // Listed twice by one instance and once by another: three entries, in
    // file and list order. References to a geometry or a texture no record
    // defined are skipped.
    m.geometry(6, cube(0, 3, 0), 1);
    m.geometry(7, cube(0, -3, 0), 99);   // undefined texture
    m.instance({5, 42, 6, 5, 7});        // 42: undefined geometry
    m.instance({6});
    frameonce();
    ASSERT_EQ(4, renlent);
    const int want[] = {5, 6, 5, 6};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(want[i], slot(i)->geometry->t.geometry.geom_no) << "slot " << i;
        EXPECT_EQ(0, slot(i)->off_screen);
    }
    EXPECT_NE(slot(0), slot(2));
    EXPECT_EQ(pa_get<mem_object_header_s>(&texs, 1), slot(0)->texture);
}

// A scene as the reader leaves it: the reference to an undefined geometry
// is gone from the list, the geometry with an undefined texture is kept and
// drawn not.
TEST_F(RenderList, ReadSceneGivesTheEntriesTheReaderKeeps) {
    SceneWriter w;
    TextureRecord t;
    t.texture_no = 1;
    w.add(t);
    for (int no : {1, 2}) {
        GeometryRecord g;
        g.geom_no = no;
        g.texture = no == 1 ? 1 : 9;
        g.points = {{0, -0.5f, -0.5f}, {0, 0.5f, -0.5f}, {0, 0, 0.5f}};
        g.triangles = {{0, 1, 2, 1, 0, 0}};
        g.computebounds();
        g.identityorders();
        w.add(g);
    }
    InstanceRecord in;
    in.geoms = {1, 2, 5, 1};
    w.add(in);
    std::vector<uint8_t> bytes = w.bytes();
    ASSERT_EQ(kReadOk, readmemory(bytes.data(), bytes.size(), "list.kmx")) << readerrorline();
    frameonce();
    ASSERT_EQ(2, renlent);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(1, slot(i)->geometry->t.geometry.geom_no);
        EXPECT_EQ(0, slot(i)->type);
        EXPECT_EQ(1, slot(i)->no_ddh);
        EXPECT_NE(nullptr, slot(i)->points->va[0]);
        EXPECT_EQ(slot(i)->geometry->t.geometry.points->va[0], slot(i)->points->va[0]);
        EXPECT_EQ(slot(i)->geometry->t.geometry.ddh[whichddhv()]->va[0], slot(i)->ddh->va[0]);
    }
    // Identical rectangles: two single entries, the lower slot chained first.
    EXPECT_EQ((std::vector<int>{0, 1}), chain());
}

// The rectangle tests on the projected corners, at the exact thresholds.
TEST_F(RenderList, CullingOnTheProjectedBox) {
    calct();
    // World y and z positions of single points that project to a given
    // screen column or row (the camera looks along -x).
    auto find = [](bool column, int want) {
        for (int i = -8000; i <= 8000; i++) {
            ux = 0, uy = column ? i * 0.001f : 0, uz = column ? 0 : i * 0.001f;
            transfsc();
            if ((column ? sx : sy) == want) return i * 0.001f;
        }
        ADD_FAILURE() << "no point projects to " << want;
        return 0.0f;
    };
    struct Case {
        const char* name;
        Box box;
        bool drawn;
    } cases[] = {
        {"sxmax 0", cube(0, find(true, 0), 0, 0), false},
        {"sxmax 1", cube(0, find(true, 1), 0, 0), true},
        {"sxmin picw-1", cube(0, find(true, 319), 0, 0), true},
        {"sxmin picw", cube(0, find(true, 320), 0, 0), false},
        {"symax 0", cube(0, 0, find(false, 0), 0), false},
        {"symax 1", cube(0, 0, find(false, 1), 0), true},
        {"symin pich-1", cube(0, 0, find(false, 199), 0), true},
        {"symin pich", cube(0, 0, find(false, 200), 0), false},
        {"behind the camera", cube(20, 0, 0), false},
        {"around the centre", cube(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deleterenlstruct();
        deletefilestruct();
        m.texture(1);
        m.geometry(1, c.box, 1);
        m.geometry(2, cube(0, 0, 0), 1, 0, kObjGeometryF, 0);   // empty view order: rejected
        m.instance({2, 1});
        frameonce();
        ASSERT_EQ(c.drawn ? 1 : 0, renlent);
        mem_render_entry_s* e = slot(0);
        EXPECT_EQ(c.drawn ? 0 : 1, e->off_screen);   // both references used slot 0
        EXPECT_EQ(c.drawn ? e : nullptr, reapbase);
        if (c.drawn) {
            EXPECT_EQ(e->vzmin, e->uzmin);
            EXPECT_EQ(e->vzmax, e->uzmax);
            EXPECT_EQ(e->sxmax, e->grp_sxmax);
            EXPECT_EQ(e->symin, e->grp_symin);
            EXPECT_EQ(1, e->no_ddh);
        }
    }
    // The rectangle and depth range of a whole box are those of its corners.
    deleterenlstruct();
    deletefilestruct();
    m.texture(1);
    m.geometry(1, {-1, -2, -0.5f, 1, 1, 0.25f}, 1);
    m.instance({1});
    frameonce();
    ASSERT_EQ(1, renlent);
    int sxl = 32000, sxh = -32000, syl = 32000, syh = -32000;
    float vl = 1e18f, vh = -1e18f;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-2.0f, 1.0f})
            for (float z : {-0.5f, 0.25f}) {
                ux = x, uy = y, uz = z;
                transfsc();
                sxl = std::min(sxl, sx), sxh = std::max(sxh, sx);
                syl = std::min(syl, sy), syh = std::max(syh, sy);
                vl = std::min(vl, vz), vh = std::max(vh, vz);
            }
    mem_render_entry_s* e = slot(0);
    EXPECT_EQ(sxl, e->sxmin);
    EXPECT_EQ(sxh, e->sxmax);
    EXPECT_EQ(syl, e->symin);
    EXPECT_EQ(syh, e->symax);
    EXPECT_EQ(vl, e->vzmin);
    EXPECT_EQ(vh, e->vzmax);
    EXPECT_FLOAT_EQ(9.0f, vl);
    EXPECT_FLOAT_EQ(11.0f, vh);
}

// Effective classes, and which of them the chain draws and in what order:
// class 2 first, then 10 and above, then 3, far before near within each.
TEST_F(RenderList, ClassesAndTheDrawChain) {
    m.texture(1);
    struct G {
        int no, geom_mode, inst_mode;
        float x, y;       // depth along the view and lateral place
        int want_mode;
    } gs[] = {
        {1, 0, 0, 0, -3.0f, 10},    // slot 0
        {2, 3, 0, -4, -2.2f, 3},    // slot 1
        {3, 0, 2, 2, -1.4f, 2},     // slot 2, instance class
        {4, 1, 0, 0, -0.6f, 1},     // slot 3: built, never drawn
        {5, 4, 0, 0, 0.2f, 4},
        {6, 9, 0, 0, 1.0f, 9},
        {7, 12, 0, -5, 1.8f, 12},   // slot 6: farthest of the grouped classes
        {8, 2, 7, -3, 2.6f, 2},     // slot 7: own class wins over the instance's
        {9, 3, 0, 3, 3.4f, 3},      // slot 8
    };
    for (const G& g : gs) {
        m.geometry(g.no, cube(g.x, g.y, 0, 0.3f), 1, g.geom_mode);
        m.instance({g.no}, g.inst_mode);
    }
    frameonce();
    ASSERT_EQ(9, renlent);
    for (int i = 0; i < 9; i++) EXPECT_EQ(gs[i].want_mode, slot(i)->rend_mode) << "slot " << i;
    EXPECT_EQ((std::vector<int>{7, 2, 6, 0, 1, 8}), chain());
    for (int i : {3, 4, 5}) {
        EXPECT_EQ(2, slot(i)->processed) << "slot " << i;
        EXPECT_EQ(nullptr, slot(i)->next_group);
    }
}

// Entry type = normal kind + material path; the coefficient columns are the
// ones the set-ups leave in rc, and the highlight column the one of calch.
TEST_F(RenderList, EntryTypesAndCoefficientColumns) {
    struct Case {
        const char* name;
        int geomtype, map_type;
        float trans, reflection;
        int type;
    } cases[] = {
        {"plain", kObjGeometryF, 0, 0, 0, 0},
        {"planar", kObjGeometryF, 1, 0, 0, 10},
        {"spherical", kObjGeometryF, 2, 0, 0, 20},
        {"cylindrical", kObjGeometryF, 3, 0, 0, 30},
        {"cylindrical 7", kObjGeometryF, 7, 0, 0, 30},
        {"reflection", kObjGeometryF, 0, 0, 0.5f, 40},
        {"transparent", kObjGeometryF, 0, 0.5f, 0, 50},
        {"transparent and reflecting", kObjGeometryF, 0, 0.5f, 0.5f, 50},
        {"mapped and transparent", kObjGeometryF, 1, 0.5f, 0, 10},
        {"vertex plain", kObjGeometryV, 0, 0, 0, 100},
        {"vertex planar", kObjGeometryV, 1, 0, 0, 110},
        {"vertex cylindrical", kObjGeometryV, 3, 0, 0, 130},
        {"vertex reflection", kObjGeometryV, 0, 0, 1, 140},
        {"vertex transparent", kObjGeometryV, 0, 0.25f, 0, 150},
    };
    std::vector<int> list;
    for (int i = 0; i < int(std::size(cases)); i++) {
        m.texture(i, cases[i].map_type, cases[i].trans, cases[i].reflection);
        m.geometry(i, cube(-0.1f * i, 0.3f * i - 2, 0.1f * i - 0.5f, 0.3f), i, 0, cases[i].geomtype);
        list.push_back(i);
    }
    m.instance(list);
    camx = 8, camy = -3, camz = 2;   // an oblique view, so that no column is trivial
    frameonce();
    ASSERT_EQ(int(std::size(cases)), renlent);
    int transparent = 0;
    for (int i = 0; i < renlent; i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        mem_render_entry_s* e = slot(i);
        EXPECT_EQ(c.type, e->type);
        reap = e;
        ohap2 = e->texture;
        switch (c.type % 100) {
        case 10:
            calctxp();
            EXPECT_EQ((std::vector<float>{rc12, rc22, rc32, rc42}),
                      (std::vector<float>{e->rc11, e->rc21, e->rc31, e->rc41}));
            EXPECT_EQ((std::vector<float>{rc13, rc23, rc33, rc43}),
                      (std::vector<float>{e->tc11, e->tc21, e->tc31, e->tc41}));
            break;
        case 20:
        case 30:
            if (c.type % 100 == 20)
                calctxs();
            else
                calctxc();
            EXPECT_EQ((std::vector<float>{rc11, rc21, rc31, rc41}),
                      (std::vector<float>{e->rc11, e->rc21, e->rc31, e->rc41}));
            EXPECT_EQ((std::vector<float>{rc12, rc22, rc32, rc42}),
                      (std::vector<float>{e->tc11, e->tc21, e->tc31, e->tc41}));
            EXPECT_EQ((std::vector<float>{rc13, rc23, rc33, rc43}),
                      (std::vector<float>{e->zc11, e->zc21, e->zc31, e->zc41}));
            break;
        case 40:
        case 50:
            calcr();
            EXPECT_EQ((std::vector<float>{rc11, rc21, rc31, rc41}),
                      (std::vector<float>{e->rc11, e->rc21, e->rc31, e->rc41}));
            if (c.type % 100 == 50) {
                EXPECT_EQ(++transparent, e->transctr);
            }
            break;
        }
        calch();
        EXPECT_EQ((std::vector<float>{hc11, hc21, hc31, hc41}),
                  (std::vector<float>{e->hc11, e->hc21, e->hc31, e->hc41}));
        EXPECT_EQ(e->geometry->t.geometry.xmin, e->xmin);
        EXPECT_EQ(e->geometry->t.geometry.zmax, e->zmax);
    }
    EXPECT_EQ(3, transparent);
    EXPECT_EQ(4, tottr);
}

TEST_F(RenderList, TransparentNumbersWrapAt256) {
    m.texture(1, 0, 0.5f);
    m.geometry(1, cube(0, 0, 0), 1, 2);   // class 2: never grouped
    m.instance(std::vector<int>(257, 1));
    for (int f = 0; f < 2; f++) {   // and start again at 1 next frame
        frameonce();
        ASSERT_EQ(257, renlent);
        EXPECT_EQ(1, slot(0)->transctr);
        EXPECT_EQ(255, slot(254)->transctr);
        EXPECT_EQ(0, slot(255)->transctr);
        EXPECT_EQ(1, slot(256)->transctr);
        EXPECT_EQ(2, tottr);
    }
}

// At most 32768 entries: references past that are not drawn.
TEST_F(RenderList, StopsAtTheLastSlot) {
    m.texture(1);
    m.geometry(1, cube(0, 0, 0), 1, 2);
    m.instance(std::vector<int>(20000, 1));
    m.instance(std::vector<int>(20000, 1));
    frameonce();
    EXPECT_EQ(kMaxRenderEntries, renlent);
    EXPECT_EQ(32768, kMaxRenderEntries);
    EXPECT_EQ(40000 - 32768, renllost);
    EXPECT_NE(nullptr, slot(32767));
    int chained = 0;
    for (mem_render_entry_s* e = reapbase; e && chained <= 40000; e = e->next_group) chained++;
    EXPECT_EQ(32768, chained);
}

// Entries persist: later frames reuse the slots without allocating, and
// release gives back every entry made since the last release, also those
// beyond a later, shorter frame.
TEST_F(RenderList, FramesReuseSlotsAndReleaseFreesAll) {
    m.texture(1);
    for (int i = 0; i < 40; i++) m.geometry(i, cube(-0.2f * i, (i % 8) - 4.0f, (i / 8) - 2.0f, 0.3f), 1);
    std::vector<int> list(40);
    for (int i = 0; i < 40; i++) list[i] = i;
    mem_object_header_s* inst = m.instance(list);
    const long live0 = g_live;
    frameonce();
    ASSERT_EQ(40, renlent);
    mem_render_entry_s* first = slot(0);
    const long news1 = g_news;
    frameonce();
    inst->t.geom_instance.no_geom = 3;
    frameonce();
    EXPECT_EQ(3, renlent);
    EXPECT_EQ(news1, g_news) << "a frame allocated";
    EXPECT_EQ(first, slot(0));
    deleterenlstruct();
    EXPECT_EQ(live0, g_live) << "entries or pages left after release";
    EXPECT_EQ(0, renlent);
    EXPECT_EQ(nullptr, reapbase);
    for (void* p : renl.va) EXPECT_EQ(nullptr, p);
    deleterenlstruct();   // twice is harmless
    EXPECT_EQ(live0, g_live);
}

// Hand-made entries for grouping and chaining without a scene.
struct Ent {
    int sxmin, sxmax, symin, symax;
    float vzmin, vzmax;
    int mode = 10;
};
void makelist(const std::vector<Ent>& v) {
    deleterenlstruct();
    for (int i = 0; i < int(v.size()); i++) {
        auto* e = pa_store<mem_render_entry_s>(&renl, i);
        *e = mem_render_entry_s{};
        e->sxmin = e->grp_sxmin = v[i].sxmin;
        e->sxmax = e->grp_sxmax = v[i].sxmax;
        e->symin = e->grp_symin = v[i].symin;
        e->symax = e->grp_symax = v[i].symax;
        e->vzmin = e->grp_vzmin = v[i].vzmin;
        e->vzmax = e->grp_vzmax = v[i].vzmax;
        e->rend_mode = v[i].mode;
    }
    renlent = int(v.size());
    reapbase = nullptr;
}
// Groups as slot lists, leader first, members in chain order.
std::vector<std::vector<int>> groups() {
    std::vector<mem_render_entry_s*> s(renlent);
    for (int i = 0; i < renlent; i++) s[i] = pa_get<mem_render_entry_s>(&renl, i);
    auto slotof = [&](mem_render_entry_s* e) { return int(std::find(s.begin(), s.end(), e) - s.begin()); };
    std::vector<std::vector<int>> g;
    for (int i = 0; i < renlent; i++) {
        if (s[i]->processed == 1) continue;
        g.push_back({});
        for (mem_render_entry_s* e = s[i]; e && g.back().size() <= size_t(renlent); e = e->next_entry)
            g.back().push_back(slotof(e));
        EXPECT_EQ(s[g.back().back()], s[i]->last_entry) << "leader " << i;
    }
    return g;
}

TEST_F(RenderList, GroupingNeedsStrictOverlap) {
    using G = std::vector<std::vector<int>>;
    struct Case {
        const char* name;
        std::vector<Ent> ents;
        G want;
        int merge_off = 0;
    } cases[] = {
        {"identical rectangles", {{0, 10, 0, 10, 1, 3}, {0, 10, 0, 10, 1, 3}}, {{0}, {1}}},
        {"shared x edge", {{0, 10, 0, 10, 1, 3}, {10, 20, 2, 8, 2, 4}}, {{0}, {1}}},
        {"shared x edge, on the left", {{10, 20, 0, 10, 1, 3}, {0, 10, 2, 8, 2, 4}}, {{0}, {1}}},
        {"shared y edge", {{0, 10, 0, 10, 1, 3}, {2, 8, 10, 20, 2, 4}}, {{0}, {1}}},
        {"touching depths", {{0, 10, 0, 10, 1, 2}, {2, 8, 2, 8, 2, 3}}, {{0}, {1}}},
        {"touching depths, nearer", {{0, 10, 0, 10, 2, 3}, {2, 8, 2, 8, 1, 2}}, {{0}, {1}}},
        {"overlap", {{0, 10, 0, 10, 1, 3}, {5, 15, 5, 15, 2, 4}}, {{0, 1}}},
        {"inside", {{0, 10, 0, 10, 1, 4}, {2, 8, 2, 8, 2, 3}}, {{0, 1}}},
        {"around", {{2, 8, 2, 8, 2, 3}, {0, 10, 0, 10, 1, 4}}, {{0, 1}}},
        {"grouping off", {{0, 10, 0, 10, 1, 3}, {5, 15, 5, 15, 2, 4}}, {{0}, {1}}, 1},
        {"class 2 and 3 not grouped",
         {{0, 10, 0, 10, 1, 3, 2}, {5, 15, 5, 15, 2, 4, 2}, {5, 15, 5, 15, 2, 4, 3}},
         {{0}, {1}, {2}}},
        {"class 10 leader takes no class 3", {{0, 10, 0, 10, 1, 3}, {5, 15, 5, 15, 2, 4, 3}}, {{0}, {1}}},
        {"classes above 10 group together", {{0, 10, 0, 10, 1, 3, 11}, {5, 15, 5, 15, 2, 4, 25}}, {{0, 1}}},
        // Slot 1 overlaps only the group widened by slot 2: it joins in
        // the second pass, after slot 2.
        {"joins after widening",
         {{0, 10, 0, 10, 1, 3}, {15, 25, 2, 8, 2, 4}, {5, 20, 2, 8, 2, 4}, {40, 50, 0, 10, 1, 3}},
         {{0, 2, 1}, {3}}},
        {"chained widening",
         {{0, 10, 0, 10, 1, 3}, {30, 40, 2, 8, 2, 4}, {18, 32, 2, 8, 2, 4}, {5, 20, 2, 8, 2, 4}},
         {{0, 3, 2, 1}}},
    };
    for (const Case& c : cases) {
        for (int passes : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", passes " + std::to_string(passes));
            makelist(c.ents);
            maxmpass = passes;
            rmergesw = c.merge_off;
            rendgroup();
            EXPECT_EQ(c.want, groups());
        }
    }
    // The leader's group fields cover every member.
    makelist({{0, 10, 0, 10, 1, 3}, {15, 25, 2, 8, 2, 4}, {5, 20, -2, 8, 2, 5}});
    maxmpass = 3;
    rmergesw = 0;
    rendgroup();
    mem_render_entry_s* l = slot(0);
    EXPECT_EQ((std::vector<int>{0, 25, -2, 10}),
              (std::vector<int>{l->grp_sxmin, l->grp_sxmax, l->grp_symin, l->grp_symax}));
    EXPECT_EQ(1.0f, l->grp_vzmin);
    EXPECT_EQ(5.0f, l->grp_vzmax);
    EXPECT_EQ(1, slot(1)->processed);
    EXPECT_EQ(2, l->processed);
    EXPECT_EQ((std::vector<int>{15, 25, 2, 8}),   // a member keeps its own rectangle
              (std::vector<int>{slot(1)->sxmin, slot(1)->sxmax, slot(1)->symin, slot(1)->symax}));
}

TEST_F(RenderList, ChainFloorAndTies) {
    // Sums: slot 0 -100 (never), 1 -99.5, 2 7, 3 7 (tie: lower slot first), 4 30.
    makelist({{0, 1, 0, 1, -150, 50}, {10, 11, 0, 1, -150, 50.5f}, {20, 21, 0, 1, 3, 4},
              {30, 31, 0, 1, 2, 5}, {40, 41, 0, 1, 10, 20}});
    rendgroup();
    rendchain();
    EXPECT_EQ((std::vector<int>{4, 2, 3, 1}), chain());
    EXPECT_EQ(2, slot(0)->processed);
    EXPECT_EQ(3, slot(1)->processed);
}

// Grouping as its rule states it: sweeps of maxmpass passes until a sweep merges nothing.
void referencegroup() {
    auto over = [](auto amin, auto amax, auto bmin, auto bmax) {
        return (amax > bmin && amax < bmax) || (amin > bmin && amin < bmax) || (bmax > amin && bmax < amax) ||
               (bmin > amin && bmin < amax);
    };
    for (int i = 0; i < renlent; i++) {
        mem_render_entry_s* l = pa_get<mem_render_entry_s>(&renl, i);
        if (l->off_screen == 1 || l->processed > 0) continue;
        l->processed = 2;
        l->last_entry = l;
        if (rmergesw == 1 || l->rend_mode < 10) continue;
        bool merged;
        do {
            merged = false;
            for (int pass = 0; pass < maxmpass; pass++)
                for (int j = i + 1; j < renlent; j++) {
                    mem_render_entry_s* m = pa_get<mem_render_entry_s>(&renl, j);
                    if (m->off_screen != 0 || m->processed > 0 || m->rend_mode < 10) continue;
                    if (!over(m->sxmin, m->sxmax, l->grp_sxmin, l->grp_sxmax) ||
                        !over(m->symin, m->symax, l->grp_symin, l->grp_symax) ||
                        !over(m->vzmin, m->vzmax, l->grp_vzmin, l->grp_vzmax))
                        continue;
                    l->last_entry->next_entry = m;
                    l->last_entry = m;
                    l->grp_sxmin = std::min(l->grp_sxmin, m->sxmin);
                    l->grp_sxmax = std::max(l->grp_sxmax, m->sxmax);
                    l->grp_symin = std::min(l->grp_symin, m->symin);
                    l->grp_symax = std::max(l->grp_symax, m->symax);
                    l->grp_vzmin = std::min(l->grp_vzmin, m->vzmin);
                    l->grp_vzmax = std::max(l->grp_vzmax, m->vzmax);
                    m->processed = 1;
                    merged = true;
                }
        } while (merged);
    }
}

// The chain as its rule states it: pick the greatest sum above -100 again and again.
void referencechain() {
    reapbase = nullptr;
    mem_render_entry_s* last = nullptr;
    for (int pass = 0; pass < 3; pass++) {
        for (;;) {
            float best = -100.0f;
            mem_render_entry_s* pick = nullptr;
            for (int i = 0; i < renlent; i++) {
                mem_render_entry_s* e = pa_get<mem_render_entry_s>(&renl, i);
                bool in = pass == 0 ? e->rend_mode == 2 : pass == 1 ? e->rend_mode >= 10 : e->rend_mode == 3;
                if (e->processed != 2 || !in) continue;
                if (e->grp_vzmax + e->grp_vzmin > best) best = e->grp_vzmax + e->grp_vzmin, pick = e;
            }
            if (!pick) break;
            pick->processed = 3;
            (last ? last->next_group : reapbase) = pick;
            last = pick;
        }
    }
}

// Randomised lists with many overlaps and equal depth sums: the groups and
// the chain are those of the rules' plain loops.
TEST_F(RenderList, GroupsAndChainMatchThePlainLoops) {
    std::mt19937 rng(12345);
    const int modes[] = {1, 2, 3, 5, 10, 10, 10, 12, 30};
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int n = 1 + int(rng() % 300);
        std::vector<Ent> v(n);
        for (Ent& e : v) {
            e.sxmin = int(rng() % 300), e.sxmax = e.sxmin + int(rng() % 40);
            e.symin = int(rng() % 200), e.symax = e.symin + int(rng() % 40);
            // Depths on a coarse grid, so that equal sums are common, some at
            // and below the floor.
            e.vzmin = float(int(rng() % 120) - 110) * 0.5f;
            e.vzmax = e.vzmin + float(rng() % 8) * 0.5f;
            e.mode = modes[rng() % std::size(modes)];
        }
        rmergesw = round % 5 == 0;
        maxmpass = 1 + round % 3;
        makelist(v);
        referencegroup();
        const auto want = groups();
        std::vector<float> wantdepth;
        for (int i = 0; i < renlent; i++) wantdepth.push_back(slot(i)->grp_vzmin + 1000 * slot(i)->grp_vzmax);
        referencechain();
        const std::vector<int> wantchain = chain();

        makelist(v);
        rendgroup();
        ASSERT_EQ(want, groups());
        for (int i = 0; i < renlent; i++)
            if (slot(i)->processed == 2) {
                ASSERT_EQ(wantdepth[i], slot(i)->grp_vzmin + 1000 * slot(i)->grp_vzmax) << "slot " << i;
            }
        rendchain();
        ASSERT_EQ(wantchain, chain());
    }
}

}  // namespace
}  // namespace kmx
