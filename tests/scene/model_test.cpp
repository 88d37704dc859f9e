// The paged arrays and the release of a scene.
#include "support.h"

namespace kmx::test {
namespace {

// Checks the three-level paged arrays directly, then what a load and deletefilestruct do to the
// objects and pages hung from them. An index splits into a root, a middle and a leaf position of
// 32 entries each: 1023 is 0 * 1024 + 31 * 32 + 31, and 32767 is the last that fits. pa_store_slot
// makes the pages on the way, while pa_slot merely looks them up. The Model tests load scenes from
// SceneWriter and examine them through object() and the number tables before the release.
TEST(PagedArray, IndexSplitsAcrossPages) {
    struct Case { int i, top, mid, leaf; };
    const Case cases[] = {
        {0, 0, 0, 0}, {31, 0, 0, 31}, {32, 0, 1, 0}, {1023, 0, 31, 31},
        {1024, 1, 0, 0}, {32767, 31, 31, 31},
    };
    vas root{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        void** slot = pa_store_slot(&root, c.i);
        ASSERT_NE(slot, nullptr);
        auto* mid = static_cast<vas*>(root.va[c.top]);
        ASSERT_NE(mid, nullptr);
        auto* leaf = static_cast<vas*>(mid->va[c.mid]);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(slot, &leaf->va[c.leaf]);
        EXPECT_EQ(pa_slot(&root, c.i), slot);
    }
    // 31 and 32 share a middle page, 1023 and 1024 do not.
    EXPECT_EQ(static_cast<vas*>(root.va[0])->va[2], nullptr);
    // The indices above use root entries 0, 1 and 31, so a page under entry 2 would mean one was
    // made needlessly.
    EXPECT_EQ(root.va[2], nullptr);
    // 1056 is root 1, middle 1, leaf 0. Storing 1024 made the middle page, so the lookup has to
    // stop at the missing leaf.
    EXPECT_EQ(pa_slot(&root, 33 * 32), nullptr);   // leaf page never made
    EXPECT_EQ(pa_store_slot(&root, 32768), nullptr);
    EXPECT_EQ(pa_store_slot(&root, -1), nullptr);
    EXPECT_EQ(pa_slot(&root, 32768), nullptr);
    // View-order leaves hold the numbers themselves.
    vas d{};
    // The value for 32767 is 98301, which would not survive being cut to 16 bits.
    for (int i : {5, 31, 32, 1024, 32767}) pa_ddh_store(&d, i, i * 3);
    for (int i : {5, 31, 32, 1024, 32767}) EXPECT_EQ(pa_ddh_get(&d, i), i * 3);
    for (vas* r : {&root, &d})
        for (void* m : r->va) {
            if (!m) continue;
            for (void* l : static_cast<vas*>(m)->va) {
                // The two trees differ in leaf type, and deleting through a void pointer needs the
                // type the page was made with.
                if (r == &d) delete static_cast<ddh_table_entry_a*>(l);
                else delete static_cast<vas*>(l);
            }
            // Comes after the loop over its leaves, which still reads this page. The roots are
            // locals and are not deleted.
            delete static_cast<vas*>(m);
        }
}

class Model : public SceneTest {};

// With no points or triangles the root pages must still exist, with null entries, so that code
// walking them needs no null check for the root.
TEST_F(Model, EmptyGeometryOwnsItsRootPages) {
    SceneWriter w;
    GeometryRecord g;
    g.geom_no = 4;
    w.add(g);
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    const mem_geometry_s& m = object(0)->t.geometry;
    ASSERT_NE(m.points, nullptr);
    ASSERT_NE(m.triangles, nullptr);
    for (int k = 0; k < 32; k++) {
        ASSERT_NE(m.ddh[k], nullptr) << k;
        EXPECT_EQ(m.no_ddh[k], 0);
        for (void* s : m.ddh[k]->va) EXPECT_EQ(s, nullptr);
    }
    for (void* s : m.points->va) EXPECT_EQ(s, nullptr);
    deletefilestruct();   // the leak checker of the sanitizer build sees the rest
    EXPECT_EQ(file_no_obj, 0);
}

TEST_F(Model, DuplicateNumbersLaterWinsBothReleasedOnce) {
    SceneWriter w;
    TextureRecord a, b;
    a.texture_no = b.texture_no = 3;
    a.red = 10, b.red = 20;
    a.trans = b.trans = 0.5f;   // tables of both are owned and released
    w.add(a);
    w.add(b);
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    EXPECT_EQ(file_no_obj, 2);
    // The number table holds the later record, while the object list keeps both in file order, as
    // the check on object(0) below shows.
    auto* t = pa_get<mem_object_header_s>(&texs, 3);
    ASSERT_EQ(t, object(1));
    EXPECT_EQ(t->t.texture.color.red, 20);
    EXPECT_NE(object(0)->t.texture.transrr, nullptr);
    deletefilestruct();
    EXPECT_EQ(pa_get<mem_object_header_s>(&texs, 3), nullptr);
    // Entries must be nulled as well as released, or a lookup after the release would return a
    // dangling pointer.
    for (void* s : texs.va) EXPECT_EQ(s, nullptr);
    for (void* s : objs.va) EXPECT_EQ(s, nullptr);
}

TEST_F(Model, ReleaseWithNothingLoadedOrTwiceIsHarmless) {
    deletefilestruct();
    SceneWriter w;
    w.add(CommentRecord{0, "x"});
    ASSERT_EQ(load(w), kReadOk);
    deletefilestruct();
    // The second call finds nothing loaded and must leave the count at 0 and ohap null.
    deletefilestruct();
    EXPECT_EQ(file_no_obj, 0);
    EXPECT_EQ(ohap, nullptr);
}

TEST_F(Model, SharedBitmapReleasedByItsOwnerOnly) {
    writefile(path("wood.bmp"), bmp24(4, 4, [](int, int) { return 0x808080u; }));
    SceneWriter w;
    w.add(MapRecord{path("wood.bmp"), 1});
    TextureRecord t;
    t.map_type = 1, t.map_no = 1;
    w.add(t);
    t.texture_no = 1;
    w.add(t);
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    const BITMAPINFOHEADER* bi = object(0)->t.map.pdibmap;
    ASSERT_NE(bi, nullptr);
    for (int i : {1, 2}) {
        EXPECT_EQ(object(i)->t.texture.pdibmap, bi);
        // A zero here marks the bitmap as borrowed: both textures share the pointer that the map
        // record's object holds.
        EXPECT_EQ(object(i)->t.texture.pdibdel, 0);
    }
    deletefilestruct();   // a double free would stop the sanitizer build here
}

}  // namespace
}  // namespace kmx::test
