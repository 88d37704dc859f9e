// readfile: byte offsets, the map search, settings, rejection of damaged
// files, read(write(x)) == x and random corruption.
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <random>

#include "support.h"

namespace kmx::test {
namespace {

// Feeds readmemory and readfile with bytes laid by hand, scenes from SceneWriter and damaged
// copies, then checks the loaded objects, the global settings and the reported error. The
// hand-laid records fix the offsets independently, and SceneWriter is compared with them before
// other results lean on it. base() supplies the valid scene that the round trip, the damage table,
// the cuts and the random edits start from. Objects are numbered by record order, and the model is
// global state, so tests that load several scenes release in between or check that a rejected read
// left nothing.
void put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Copied bytewise because offsets in the records can be odd: the texture's highlight lands at 214
// + 41 = 255.
void putf(std::vector<uint8_t>& b, size_t at, float f) { std::memcpy(&b[at], &f, 4); }

// A geometry of tag 1 and a texture, laid out by hand from the format's
// offset tables rather than by the writer.
std::vector<uint8_t> handlaid() {
    // 24 bytes of header, 2 + 186 for the geometry with its tag, 2 + 113 for the texture: 327.
    std::vector<uint8_t> b(327, 0);
    put16(b, 0, 1);
    // Bytes 22 and 23 hold the record count, the last field before the first tag at 24.
    put16(b, 22, 2);
    put16(b, 24, 1);                       // record 0: tag 1
    std::memcpy(&b[26], "tri", 3);
    put16(b, 58, 5);                       // geom_no
    put16(b, 60, 3);                       // no_points
    put16(b, 62, 1);                       // no_triangles
    // The six bounds run from -1 to -6, so the minima exceed the maxima. The reader is expected to
    // take them as stored, and distinct values expose swapped fields.
    for (int k = 0; k < 6; k++) putf(b, 64 + 4 * k, -1.0f - k);
    put16(b, 88, 2);                       // texture
    b[90] = 7;                             // ddh_size: still 32 tables
    b[91] = 3;                             // rend_mode
    for (int k = 0; k < 9; k++) putf(b, 92 + 4 * k, 10.0f + k);
    put16(b, 128, 2), put16(b, 130, 0), put16(b, 132, 1);
    putf(b, 128 + 6, 0.25f), putf(b, 128 + 10, 0.5f), putf(b, 128 + 14, 0.75f);
    // Order 0 takes a count and one entry, 4 bytes. The 31 zero counts after it come from the zero
    // fill and take 62 more, which puts the next tag at 146 + 4 + 62 = 212.
    put16(b, 146, 1), put16(b, 148, 0);    // view order 0: triangle 0; 1..31 empty
    put16(b, 212, 40);                     // record 1: tag 40
    const size_t t = 214;
    std::memcpy(&b[t], "MAT", 3);
    put16(b, t + 32, 2);
    b[t + 34] = 11, b[t + 35] = 22, b[t + 36] = 33;
    put16(b, t + 37, 3), put16(b, t + 39, 1);
    putf(b, t + 41, 0.25f);                // highlight
    putf(b, t + 45, 0.5f);                 // highlights
    putf(b, t + 49, 0.75f);                // brilliance
    putf(b, t + 53, 0.125f);               // trans
    putf(b, t + 57, 0.375f);               // trans_th
    putf(b, t + 61, 0.0f);                 // reflection
    putf(b, t + 65, 0.0625f);              // opacity
    // Map type 0, map number 7, x frequency 0, y frequency 5. The zero frequency is deliberate:
    // the reader turns it into 1.
    put16(b, t + 69, 0), put16(b, t + 71, 7), put16(b, t + 73, 0), put16(b, t + 75, 5);
    for (int k = 0; k < 9; k++) putf(b, t + 77 + 4 * k, 1.5f + k);
    // Overwrites what the loop stored for k = 4 and 5, so the load shows zero scales being
    // replaced by 1.0.
    putf(b, t + 93, 0.0f), putf(b, t + 97, 0.0f);   // yscale, zscale 0.0
    return b;
}

class Reader : public SceneTest {
protected:
    // Looks at the root entries of the five tables and at the object count. The render list is not
    // covered.
    static bool modelempty() {
        for (const vas* r : {&objs, &geos, &texs, &maps, &inss})
            for (void* s : r->va)
                if (s) return false;
        return file_no_obj == 0;
    }
    // A small valid scene: every record type, the camera first so that a
    // later fault shows that settings are held back.
    SceneWriter base() {
        // base() also writes this bitmap and sets mapsdir; without both, the map record below
        // could not be found and a load would fail.
        writefile(path("maps/wood.bmp"), bmp24(4, 2, [](int x, int) { return uint32_t(x); }));
        mapsdir = path("maps");
        SceneWriter w;
        CameraRecord cam;
        cam.x = 1, cam.y = 2, cam.z = 3, cam.targx = 4, cam.targy = 5, cam.targz = 6;
        cam.foc_len = 2.5f, cam.CamRotRate = 7, cam.CamPanRate = 8, cam.CamZoomRate = 9;
        cam.CamFHeight = 1.25f, cam.mode = 1;
        w.add(cam);
        GeometryRecord g;
        // With tag 0 a point carries its normal, 24 bytes in the file, and a triangle is just
        // three corners, 6 bytes. The damage table computes its offsets from these sizes.
        g.tag = 0;
        g.name = "quad";
        g.geom_no = 5;
        g.texture = 2;
        g.rend_mode = 10;
        g.points = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
        g.triangles = {{0, 1, 2}, {0, 2, 3}};
        g.identityorders();
        // One view order differs from the rest in length, so mixing up the tables would show in
        // the round trip.
        g.ddh[31] = {1};
        g.computebounds();
        w.add(g);
        InstanceRecord in;
        in.name = "top";
        in.inst_no = 1;
        // The repeated 5 must survive as two entries, since lists are not reduced to distinct
        // numbers.
        in.geoms = {5, 5};
        // Instance 2 is defined by the last record, so this reference points forward in the file.
        in.instances = {2};
        in.xscale = 2, in.binsz = 3;
        w.add(in);
        w.add(MapRecord{"wood.bmp", 4});
        TextureRecord t;
        t.name = "wood";
        t.texture_no = 2;
        t.red = 200, t.green = 100, t.blue = 50;
        t.map_type = 1, t.map_no = 4, t.x_freq = 2, t.y_freq = 3;
        t.highlight = 0.9f, t.highlights = 0.5f, t.brilliance = 0.25f;
        w.add(t);
        LightRecord l;
        l.ltal = 0.5f, l.ltaz = 1.5f;
        w.add(l);
        SceneSettingsRecord s;
        s.background_type = 2, s.red = 10, s.green = 20, s.blue = 30;
        w.add(s);
        w.add(CommentRecord{1, "a comment"});
        GeometryRecord f;   // tag 1, face normals
        f.name = "tri";
        f.geom_no = 6;
        f.texture = 2;
        f.points = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        f.triangles = {{0, 1, 2, 0, 0, 1}};
        f.identityorders();
        f.computebounds();
        w.add(f);
        InstanceRecord child;
        child.tag = 20;
        child.inst_no = 2;
        child.geoms = {6};
        w.add(child);
        return w;
    }
    // Compares a sample of the settings with their values before a load. base() stores a different
    // value for each one tested, such as camx 1 against 10 and focl 2.5 against 1.93, so a setting
    // applied too early is noticed.
    static bool settingsuntouched() {
        return camx == 10 && camy == 0 && focl == 1.93f && movem == 0 && ltal == 1.5707964f &&
               ltaz == 0 && sbackground == 0 && bgred == 0;
    }
};

TEST_F(Reader, HandLaidOffsets) {
    std::vector<uint8_t> b = handlaid();
    ASSERT_EQ(readmemory(b.data(), b.size(), "hand.kmx"), kReadOk) << readerrorline();
    ASSERT_EQ(file_no_obj, 2);
    const mem_geometry_s& g = object(0)->t.geometry;
    EXPECT_EQ(object(0)->type, 1);
    EXPECT_STREQ(g.name, "tri");
    EXPECT_EQ(g.geom_no, 5);
    EXPECT_EQ(g.texture, 2);
    EXPECT_EQ(g.rend_mode, 3);
    EXPECT_EQ(g.xmin, -1.0f);
    EXPECT_EQ(g.zmax, -6.0f);
    // Point 2 has the last three of the nine floats counted up from 10, so its z is 10 + 8.
    EXPECT_EQ(pa_get<pointf_s>(g.points, 2)->z, 18.0f);
    const auto* tri = pa_get<trianglef_s>(g.triangles, 0);
    EXPECT_EQ(tri->pt1, 2);
    EXPECT_EQ(tri->pt3, 1);
    EXPECT_EQ(tri->nx, 0.25f);
    EXPECT_EQ(tri->ny, 0.5f);
    EXPECT_EQ(tri->nz, 0.75f);
    EXPECT_EQ(g.no_ddh[0], 1);
    // All 32 tables get a root page although the stored ddh_size is 7 and 31 of the orders are
    // empty.
    for (int k = 0; k < 32; k++) EXPECT_NE(g.ddh[k], nullptr) << k;
    for (int k = 1; k < 32; k++) EXPECT_EQ(g.no_ddh[k], 0) << k;
    // The number table leads to the same object header as the position in the file.
    EXPECT_EQ(pa_get<mem_object_header_s>(&geos, 5), object(0));

    const mem_texture_s& t = object(1)->t.texture;
    EXPECT_STREQ(t.name, "MAT");
    EXPECT_EQ(t.texture_no, 2);
    EXPECT_EQ(t.color.red, 11);
    EXPECT_EQ(t.color.green, 22);
    EXPECT_EQ(t.color.blue, 33);
    EXPECT_EQ(t.ambient, 3);
    EXPECT_EQ(t.diffuse, 1);
    EXPECT_EQ(t.highlight, 0.25f);
    EXPECT_EQ(t.highlights, 0.5f);
    EXPECT_EQ(t.brilliance, 0.75f);
    EXPECT_EQ(t.trans, 0.125f);
    EXPECT_EQ(t.trans_th, 0.375f);
    EXPECT_EQ(t.reflection, 0.0f);
    EXPECT_EQ(t.opacity, 0.0625f);
    EXPECT_EQ(t.map_type, 0);
    EXPECT_EQ(t.map_no, 7);
    // Stored as 0 and loaded as 1, like the zero scales below.
    EXPECT_EQ(t.x_freq, 1);
    EXPECT_EQ(t.y_freq, 5);
    EXPECT_EQ(t.x, 1.5f);
    EXPECT_EQ(t.z, 3.5f);
    EXPECT_EQ(t.xscale, 4.5f);
    EXPECT_EQ(t.yscale, 1.0f);
    EXPECT_EQ(t.zscale, 1.0f);
    EXPECT_EQ(t.izro, 7.5f);
    EXPECT_EQ(t.zrot, 9.5f);
    EXPECT_NE(t.litear, nullptr);
    EXPECT_NE(t.transrr, nullptr);

    // The writer lays out the same bytes.
    SceneWriter w;
    GeometryRecord gw;
    gw.name = "tri", gw.geom_no = 5, gw.texture = 2, gw.ddh_size = 7, gw.rend_mode = 3;
    gw.xmin = -1, gw.ymin = -2, gw.zmin = -3, gw.xmax = -4, gw.ymax = -5, gw.zmax = -6;
    gw.points = {{10, 11, 12}, {13, 14, 15}, {16, 17, 18}};
    gw.triangles = {{2, 0, 1, 0.25f, 0.5f, 0.75f}};
    gw.ddh[0] = {0};
    w.add(gw);
    TextureRecord tw;
    tw.name = "MAT", tw.texture_no = 2, tw.red = 11, tw.green = 22, tw.blue = 33;
    tw.ambient = 3, tw.diffuse = 1, tw.highlight = 0.25f, tw.highlights = 0.5f;
    tw.brilliance = 0.75f, tw.trans = 0.125f, tw.trans_th = 0.375f, tw.opacity = 0.0625f;
    // The writer is given the raw zeros for x_freq and the scales, not the 1 the reader makes of
    // them, because the bytes are compared.
    tw.map_no = 7, tw.x_freq = 0, tw.y_freq = 5;
    tw.x = 1.5f, tw.y = 2.5f, tw.z = 3.5f, tw.xscale = 4.5f, tw.yscale = 0, tw.zscale = 0;
    tw.izro = 7.5f, tw.xrot = 8.5f, tw.zrot = 9.5f;
    w.add(tw);
    // Equality over the whole buffer ties SceneWriter to the hand-laid offsets, which lets later
    // tests build scenes with it.
    EXPECT_EQ(w.bytes(), b);
}

// Instance, map, camera, light, scene and comment records laid by hand
// after the geometry and texture of handlaid().
TEST_F(Reader, HandLaidRecordOffsets) {
    writefile(path("m.bmp"), bmp24(3, 1, [](int, int) { return 0x0000abu; }));
    const std::string mapname = path("m.bmp");
    // The name field has 65 bytes with the map number right behind it, so 64 characters and a
    // terminator fit. A long temporary folder fails here rather than as a confusing map error.
    ASSERT_LT(mapname.size(), 65u);
    std::vector<uint8_t> b = handlaid();
    // The two records of handlaid() plus the six appended below.
    put16(b, 22, 8);
    // Appends a tag and a zeroed body and returns the body's offset. An offset stays valid when
    // the next call grows the vector, where a pointer might not.
    auto record = [&](int tag, size_t size) {
        size_t at = b.size();
        b.resize(at + 2 + size, 0);
        put16(b, at, tag);
        return at + 2;
    };
    // A fixed part of 89 bytes, then three 16-bit references: two geometries followed by one
    // instance.
    size_t i = record(10, 89 + 3 * 2);
    std::memcpy(&b[i], "inst", 4);
    put16(b, i + 32, 4);
    // Twelve consecutive values make each field identifiable: xscale is 100, izro 103, x 106 and
    // binsz 111.
    for (int k = 0; k < 12; k++) putf(b, i + 34 + 4 * k, 100.0f + k);
    put16(b, i + 82, 77);                  // texture: not interpreted
    b[i + 84] = 3;                         // rend_mode
    put16(b, i + 85, 2), put16(b, i + 87, 1);
    put16(b, i + 89, 5), put16(b, i + 91, 5), put16(b, i + 93, 12);
    size_t m = record(30, 67);
    std::memcpy(&b[m], mapname.data(), mapname.size());
    put16(b, m + 65, 9);
    size_t c = record(50, 79);
    // Eleven floats from offset 34 end at 78, where the mode byte follows.
    for (int k = 0; k < 11; k++) putf(b, c + 34 + 4 * k, 20.0f + k);
    b[c + 78] = 1;
    size_t l = record(60, 12);
    putf(b, l, 0.5f), putf(b, l + 4, 0.25f);
    size_t s = record(80, 334);
    b[s + 265] = 2, b[s + 266] = 7, b[s + 267] = 8, b[s + 268] = 9;
    size_t t = record(100, 256);
    put16(b, t, 3);
    std::memcpy(&b[t + 2], "note", 4);

    ASSERT_EQ(readmemory(b.data(), b.size(), "hand.kmx"), kReadOk) << readerrorline();
    ASSERT_EQ(file_no_obj, 8);
    const mem_geom_instance_s& in = object(2)->t.geom_instance;
    EXPECT_EQ(object(2)->type, kObjInstance);
    EXPECT_STREQ(in.name, "inst");
    EXPECT_EQ(in.inst_no, 4);
    EXPECT_EQ(in.xscale, 100.0f);
    EXPECT_EQ(in.izro, 103.0f);
    EXPECT_EQ(in.x, 106.0f);
    EXPECT_EQ(in.binsz, 111.0f);
    EXPECT_EQ(in.rend_mode, 3);
    ASSERT_EQ(in.no_geom, 2);
    EXPECT_EQ(pa_get<geom_instance_s>(in.geoms, 1)->geom_no, 5);
    ASSERT_EQ(in.no_instance, 1);
    // No record here defines instance 12, yet the reference stays in the list, unlike a reference
    // to an undefined geometry, which is dropped.
    EXPECT_EQ(pa_get<inst_instance_s>(in.instances, 0)->inst_no, 12);
    EXPECT_EQ(pa_get<mem_object_header_s>(&inss, 4), object(2));
    EXPECT_EQ(object(3)->t.map.map_no, 9);
    EXPECT_EQ(object(3)->t.map.ext_name, mapname);
    // The first byte of a pixel is its blue part, here the low byte of 0x0000ab.
    EXPECT_EQ(DibPixels(object(3)->t.map.pdibmap)[0], 0xab);
    EXPECT_EQ(pa_get<mem_object_header_s>(&maps, 9), object(3));
    EXPECT_EQ(camx, 20.0f); EXPECT_EQ(camy, 21.0f); EXPECT_EQ(camz, 22.0f);
    EXPECT_EQ(tarx, 23.0f); EXPECT_EQ(tary, 24.0f); EXPECT_EQ(tarz, 25.0f);
    EXPECT_EQ(focl, 26.0f);
    EXPECT_EQ(CamRotRate, 27.0f); EXPECT_EQ(CamPanRate, 28.0f); EXPECT_EQ(CamZoomRate, 29.0f);
    EXPECT_EQ(CamFHeight, 30.0f);
    EXPECT_EQ(movem, 1);
    EXPECT_EQ(ltal, 0.5f); EXPECT_EQ(ltaz, 0.25f);
    EXPECT_EQ(sbackground, 2);
    EXPECT_EQ(bgred, 7u); EXPECT_EQ(bggreen, 8u); EXPECT_EQ(bgblue, 9u);
    EXPECT_EQ(object(7)->t.comment.obj_no, 3);
    EXPECT_STREQ(object(7)->t.comment.comment_line, "note");
}

TEST_F(Reader, TextFieldsAlwaysTerminated) {
    std::vector<uint8_t> b = handlaid();
    // Fills the whole 32-byte name, leaving no zero in it. The reader has to end the text itself,
    // keeping 31 characters.
    std::memset(&b[26], 'G', 32);
    std::memset(&b[214], 'M', 32);
    ASSERT_EQ(readmemory(b.data(), b.size(), "hand.kmx"), kReadOk);
    EXPECT_EQ(std::string(object(0)->t.geometry.name), std::string(31, 'G'));
    EXPECT_EQ(std::string(object(1)->t.texture.name), std::string(31, 'M'));
    deletefilestruct();

    SceneWriter w;
    // The first two bytes become the object number 0x6363 and 254 are left for text, of which 253
    // survive beside the terminator.
    w.add(RawRecord{100, std::vector<uint8_t>(256, 'c')});
    ASSERT_EQ(load(w), kReadOk);
    EXPECT_EQ(object(0)->t.comment.obj_no, 0x6363);
    EXPECT_EQ(std::string(object(0)->t.comment.comment_line), std::string(253, 'c'));
    deletefilestruct();

    SceneWriter m;
    std::vector<uint8_t> body(67, 'y');
    // The last two bytes are map number 1, so the name field is 65 times 'y' without a zero. The
    // message shows the 64 that are kept.
    body[65] = 1, body[66] = 0;
    m.add(RawRecord{30, body});
    EXPECT_EQ(load(m), kReadMapMissing);
    ASSERT_EQ(Messages::boxes.size(), 1u);
    EXPECT_EQ(Messages::boxes[0], "Map Not Found(2)|File " + std::string(64, 'y') + " not found");
}

TEST_F(Reader, RoundTrip) {
    SceneWriter w = base();
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    // A note would mean the reader had dropped or altered a reference, and the comparison below
    // would then fail for that reason.
    EXPECT_TRUE(readnotes().empty());
    // Turns the loaded objects and settings back into records, so a field lost on either side
    // shows as a difference.
    SceneWriter back = modeltowriter();
    ASSERT_EQ(back.records.size(), w.records.size());
    // Compared one by one first, so that a failure names the record rather than just saying that
    // the bytes differ.
    for (size_t i = 0; i < w.records.size(); i++) EXPECT_TRUE(back.records[i] == w.records[i]) << "record " << i;
    EXPECT_EQ(back.bytes(), w.bytes());
    // Through a file as well.
    ASSERT_TRUE(w.save(path("s.kmx")));
    deletefilestruct();
    ASSERT_EQ(readfile(path("s.kmx").c_str()), kReadOk) << readerrorline();
    EXPECT_EQ(modeltowriter().bytes(), w.bytes());
}

TEST_F(Reader, SettingsFromRecordsOnly) {
    ASSERT_EQ(load(base()), kReadOk) << readerrorline();
    EXPECT_EQ(camx, 1); EXPECT_EQ(camy, 2); EXPECT_EQ(camz, 3);
    EXPECT_EQ(tarx, 4); EXPECT_EQ(tary, 5); EXPECT_EQ(tarz, 6);
    EXPECT_EQ(focl, 2.5f);
    EXPECT_EQ(CamRotRate, 7); EXPECT_EQ(CamPanRate, 8); EXPECT_EQ(CamZoomRate, 9);
    EXPECT_EQ(CamFHeight, 1.25f);
    EXPECT_EQ(movem, 1);
    EXPECT_EQ(ltal, 0.5f); EXPECT_EQ(ltaz, 1.5f);
    EXPECT_EQ(sbackground, 2);
    EXPECT_EQ(bgred, 10u); EXPECT_EQ(bggreen, 20u); EXPECT_EQ(bgblue, 30u);
    // Releasing the scene leaves the settings alone, which the second load depends on.
    deletefilestruct();
    // A file with none of those records keeps them.
    SceneWriter w;
    w.add(CommentRecord{0, "only"});
    ASSERT_EQ(load(w), kReadOk);
    EXPECT_EQ(camx, 1); EXPECT_EQ(focl, 2.5f); EXPECT_EQ(movem, 1);
    EXPECT_EQ(ltaz, 1.5f); EXPECT_EQ(sbackground, 2); EXPECT_EQ(bgblue, 30u);
}

TEST_F(Reader, NoObjectsStillClearsTheRenderList) {
    vas dummy{};
    // Plants a stale entry. The entry has to be nulled, not freed, since dummy lives on the stack.
    renl.va[0] = &dummy;
    SceneWriter w;
    ASSERT_EQ(load(w), kReadOk);
    EXPECT_TRUE(modelempty());
    EXPECT_EQ(renl.va[0], nullptr);
}

TEST_F(Reader, OpenFailure) {
    EXPECT_EQ(readfile(path("absent.kmx").c_str()), kReadOpenFailed);
    EXPECT_TRUE(modelempty());
    EXPECT_EQ(readerrorline(), path("absent.kmx") + ": No such file or directory");
    // A directory exists but cannot be read as a scene, and its message must differ from that of a
    // missing file.
    EXPECT_EQ(readfile(dir.string().c_str()), kReadOpenFailed);
    EXPECT_EQ(readerrorline(), dir.string() + ": Is a directory");
    EXPECT_TRUE(modelempty());
}

// A scene path naming a pipe or a device (a hand-edited INI) would wait
// for a writer, or read /dev/zero until memory runs out: only regular files
// are scenes.
#ifndef _WIN32
TEST_F(Reader, PipeOrDeviceIsRefusedWithoutReading) {
    const std::string fifo = path("pipe.kmx");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Runs on its own thread because an open that waits for a writer would block the test itself;
    // here the wait can time out.
    auto read = std::async(std::launch::async, [&] { return readfile(fifo.c_str()); });
    if (read.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        // Release the waiting open, so a failing test still ends.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        read.wait();
        FAIL() << "readfile waited for a writer on a pipe";
    }
    EXPECT_EQ(read.get(), kReadOpenFailed);
    EXPECT_EQ(readerrorline(), fifo + ": not a regular file");
    // Opening this device does not block, but its data has no end, so the refusal must come from
    // the file's kind.
    EXPECT_EQ(readfile("/dev/zero"), kReadOpenFailed);
    EXPECT_EQ(readerrorline(), "/dev/zero: not a regular file");
    EXPECT_TRUE(modelempty());
}
#endif

// Fixes the order in which places are tried for a map's bitmap. Files carry different blue values,
// so the first pixel tells which one was loaded.
TEST_F(Reader, MapSearch) {
    auto one = [](uint32_t c) { return bmp24(1, 1, [c](int, int) { return c; }); };
    struct Case {
        const char* name;
        std::string ext_name;
        // A colour of 0 writes two bytes of text instead of a bitmap, a file that exists but
        // cannot be loaded.
        std::vector<std::pair<std::string, uint32_t>> files;   // under the test folder
        uint32_t want;   // blue of the loaded pixel; 0 = found nowhere
    };
    const std::string abs = path("abs/Wood.bmp");
    // With files in two places the expected value names the winner: openpath's 2 beats the maps
    // folder's 3. When the file in openpath is no bitmap, the search goes on and loads 6 from the
    // maps folder.
    const Case cases[] = {
        {"as written (absolute)", abs, {{"abs/Wood.bmp", 1}, {"maps/Wood.bmp", 3}}, 1},
        {"openpath first", "wood.bmp", {{"scene/wood.bmp", 2}, {"maps/wood.bmp", 3}}, 2},
        {"maps folder third", "wood.bmp", {{"maps/wood.bmp", 3}}, 3},
        {"backslash and case", "TEX\\WOOD.BMP", {{"maps/tex/Wood.bmp", 4}}, 4},
        {"drive letter", "C:\\KALMIRAX\\MAPS\\WOOD.BMP", {{"maps/wood.BMP", 5}}, 5},
        {"not a bitmap, then the next place", "wood.bmp", {{"scene/wood.bmp", 0}, {"maps/wood.bmp", 6}}, 6},
        {"nowhere", "wood.bmp", {{"elsewhere/wood.bmp", 7}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder so that a bitmap from the previous case cannot satisfy this one.
        std::filesystem::remove_all(dir);
        for (const auto& [f, colour] : c.files) {
            if (colour) writefile(path(f), one(colour));
            else writefile(path(f), {'n', 'o'});
        }
        openpath = path("scene/");
        mapsdir = path("maps");
        // Both accumulate across loads, and the checks below expect the counts of a single load.
        Messages::boxes.clear();
        Messages::exits = 0;
        SceneWriter w;
        w.add(MapRecord{c.ext_name, 3});
        int r = load(w);
        if (c.want) {
            ASSERT_EQ(r, kReadOk) << readerrorline();
            ASSERT_NE(object(0)->t.map.pdibmap, nullptr);
            EXPECT_EQ(DibPixels(object(0)->t.map.pdibmap)[0], c.want);
            EXPECT_TRUE(Messages::boxes.empty());
        } else {
            EXPECT_EQ(r, kReadMapMissing);
            EXPECT_TRUE(modelempty());
            ASSERT_EQ(Messages::boxes.size(), 1u);
            EXPECT_EQ(Messages::boxes[0], "Map Not Found(2)|File wood.bmp not found");
            EXPECT_EQ(Messages::exits, 1);
            // 0x18 is 24, the tag of the first record right after the header.
            EXPECT_EQ(readerrorline(), "scene.kmx: offset 0x18: record 0 (map 3): File wood.bmp not found");
        }
        // The next case removes the files and loads again, so the model has to be empty first.
        deletefilestruct();
    }
}

TEST_F(Reader, MapAfterTheTextureThatUsesIt) {
    writefile(path("m.bmp"), bmp24(2, 2, [](int, int) { return 0x123456u; }));
    SceneWriter w;
    TextureRecord t;
    t.map_type = 2, t.map_no = 8;
    w.add(t);
    w.add(MapRecord{path("m.bmp"), 8});
    ASSERT_EQ(load(w), kReadOk);
    EXPECT_EQ(object(0)->t.texture.map_type, 2);
    // The texture is read while map 8 is still unknown, so its bitmap pointer has to be filled in
    // after the map record has been read.
    EXPECT_EQ(object(0)->t.texture.pdibmap, object(1)->t.map.pdibmap);
}

TEST_F(Reader, UndefinedReferences) {
    // References, unlike definitions, may name any number, 32768 and above too.
    SceneWriter w = base();
    // 5 is the defined one of the three. Dropping 9 closes the gap, so 5 moves from position 1 to
    // 0 and the count becomes 1.
    std::get<InstanceRecord>(w.records[2]).geoms = {9, 5, 40000};
    std::get<GeometryRecord>(w.records[8]).texture = 65535;
    TextureRecord t;
    t.texture_no = 3, t.map_type = 2, t.map_no = 40000;
    w.add(t);
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    const mem_geom_instance_s& in = object(2)->t.geom_instance;
    ASSERT_EQ(in.no_geom, 1);
    EXPECT_EQ(pa_get<geom_instance_s>(in.geoms, 0)->geom_no, 5);
    EXPECT_EQ(pa_get<geom_instance_s>(in.geoms, 1), nullptr);
    const std::vector<std::string> want{
        "instance 1: geometry 9 is not defined; reference dropped",
        "instance 1: geometry 40000 is not defined; reference dropped",
        "geometry 6: texture 65535 is not defined; not drawn",
        "texture 3: map 40000 is not defined; untextured",
    };
    // Compares the complete list, so an extra note or a different order fails as well.
    EXPECT_EQ(readnotes(), want);
    // Geometry 6 stays loaded and findable by number despite its undefined texture.
    EXPECT_EQ(pa_get<mem_object_header_s>(&geos, 6), object(8));
    // Was 2 in the record; clearing it makes the texture untextured, so later code does not look
    // for a bitmap.
    EXPECT_EQ(object(10)->t.texture.map_type, 0);
}

TEST_F(Reader, RecordCountLimit) {
    SceneWriter w;
    // 32768 is 32 * 32 * 32, the capacity of a paged array, so the last record sits at index
    // 32767.
    w.records.assign(32768, LightRecord{});
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    EXPECT_EQ(file_no_obj, 32768);
    EXPECT_EQ(object(32767)->type, kObjLight);
    deletefilestruct();
    // The 16-bit count field can still hold 32769, which means the limit has to be checked by the
    // reader.
    w.add(LightRecord{});
    EXPECT_EQ(load(w), kReadMalformed);
    EXPECT_EQ(readerror().reason, "header: 32769 records, at most 32768");
    EXPECT_EQ(file_no_obj, 0);
}

// Takes the point count and the geometry number to 32767 together, with a triangle naming the last
// point, 32766. A limit that is off by one would reject the scene or lose its last slot.
TEST_F(Reader, LargestGeometryLoads) {
    SceneWriter w;
    GeometryRecord g;
    g.tag = 0;
    g.geom_no = 32767;
    for (int i = 0; i < 32767; i++) g.points.push_back({float(i), 0, 0, 0, 0, 1});
    g.triangles = {{0, 1, 32766}};
    g.ddh[0] = {0};
    w.add(g);
    ASSERT_EQ(load(w), kReadOk) << readerrorline();
    const mem_geometry_s& m = object(0)->t.geometry;
    EXPECT_EQ(m.no_points, 32767);
    EXPECT_EQ(pa_get<points_s>(m.points, 32766)->x, 32766.0f);
    EXPECT_EQ(pa_get<points_s>(m.points, 32766)->nz, 1.0f);
    EXPECT_EQ(pa_get<mem_object_header_s>(&geos, 32767), object(0));
}

// Each class of damage, applied to the valid scene: rejected with its
// reason at its offset, nothing loaded, settings untouched.
TEST_F(Reader, DamagedFilesRejected) {
    const SceneWriter good = base();
    const std::vector<uint8_t> bytes = good.bytes();
    // The 2 skips the tag, so offsets below count from the record's body.
    const size_t geo = good.offsetof_record(1) + 2;     // body of the tag-0 geometry
    const size_t ins = good.offsetof_record(2) + 2;
    const size_t tex = good.offsetof_record(4) + 2;
    struct Case {
        const char* name;
        // Called twice per case, with an empty byte vector before the scene is written out and
        // with the written bytes after it.
        std::function<void(SceneWriter&, std::vector<uint8_t>&)> damage;   // writer first, then bytes
        long offset;
        std::string reason;
    };
    // Acts on the first call alone. setb below acts on the second, so one signature serves damage
    // to a record's fields and damage to the raw bytes.
    const auto setw = [](auto f) { return [f](SceneWriter& w, std::vector<uint8_t>& b) { if (b.empty()) f(w); }; };
    const auto setb = [](auto f) { return [f](SceneWriter&, std::vector<uint8_t>& b) { if (!b.empty()) f(b); }; };
    // Offsets in the geometry add up from 66 fixed bytes, 4 points of 24, 2 triangles of 6, then
    // view orders of 2 + 2 * 2 = 6 bytes. Keeping 20 bytes of view orders leaves three whole ones
    // and the count of number 3, hence 4 bytes needed and 0 left. A bad value is reported at its
    // own field, a bad triangle at the triangle's start.
    const Case cases[] = {
        {"header cut", setb([](auto& b) { b.resize(10); }), 0,
         "file: truncated in the header: 24 bytes needed, 10 left"},
        {"too many records", setb([](auto& b) { put16(b, 22, 40000); }), 22,
         "header: 40000 records, at most 32768"},
        {"count past the end", setb([](auto& b) { put16(b, 22, 11); }), long(bytes.size()),
         "record 10: truncated in its tag: 2 bytes needed, 0 left"},
        {"cut in the points", setb([geo](auto& b) { b.resize(geo + 66 + 30); }), long(geo + 66),
         "record 1 (geometry 5): truncated in points: 96 bytes needed, 30 left"},
        {"cut in a view order", setb([geo](auto& b) { b.resize(geo + 66 + 96 + 12 + 20); }),
         long(geo + 66 + 96 + 12 + 20), "record 1 (geometry 5): truncated in view order 3: 4 bytes needed, 0 left"},
        {"cut in the texture", setb([tex](auto& b) { b.resize(tex + 50); }), long(tex),
         "record 4 (texture): truncated in the texture record: 113 bytes needed, 50 left"},
        {"point count above 32767", setb([geo](auto& b) { put16(b, geo + 34, 40000); }), long(geo + 34),
         "record 1 (geometry 5): point count 40000 above 32767"},
        {"geometry number above 32767", setw([](auto& w) { std::get<GeometryRecord>(w.records[1]).geom_no = 32768; }),
         long(geo + 32), "record 1 (geometry): geometry number 32768 above 32767"},
        {"texture number above 32767", setw([](auto& w) { std::get<TextureRecord>(w.records[4]).texture_no = 65535; }),
         long(tex + 32), "record 4 (texture): texture number 65535 above 32767"},
        {"view-order count above 32767", setb([geo](auto& b) { put16(b, geo + 66 + 96 + 12, 33000); }),
         long(geo + 66 + 96 + 12), "record 1 (geometry 5): view order 0 count 33000 above 32767"},
        {"triangle names a missing point", setw([](auto& w) { std::get<GeometryRecord>(w.records[1]).triangles[1].pt3 = 4; }),
         long(geo + 66 + 96 + 6), "record 1 (geometry 5): triangle 1 names point 4 of 4"},
        {"view order names a missing triangle", setw([](auto& w) { std::get<GeometryRecord>(w.records[1]).ddh[3] = {0, 2}; }),
         long(geo + 66 + 96 + 12 + 3 * 6 + 2 + 2), "record 1 (geometry 5): view order 3 entry 1 names triangle 2 of 2"},
        {"instance number above 32767", setw([](auto& w) { std::get<InstanceRecord>(w.records[2]).inst_no = 40000; }),
         long(ins + 32), "record 2 (instance): instance number 40000 above 32767"},
        {"instance list count above 32767", setb([ins](auto& b) { put16(b, ins + 85, 32768); }),
         long(ins + 85), "record 2 (instance 1): geometry count 32768 above 32767"},
        {"instance list cut", setb([ins](auto& b) { b.resize(ins + 89 + 3); }), long(ins + 89),
         "record 2 (instance 1): truncated in its lists: 6 bytes needed, 3 left"},
        {"unrecognised tag", setw([](auto& w) { w.records.insert(w.records.begin() + 3, RawRecord{7, {1, 2, 3}}); }),
         long(good.offsetof_record(3)), "record 3: unrecognised tag 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneWriter w = good;
        std::vector<uint8_t> dummy;
        c.damage(w, dummy);
        // Written out between the two calls, so that changes made to the records reach the bytes.
        std::vector<uint8_t> b = w.bytes();
        c.damage(w, b);
        EXPECT_EQ(readmemory(b.data(), b.size(), "scene.kmx"), kReadMalformed);
        EXPECT_EQ(readerror().file, "scene.kmx");
        EXPECT_EQ(readerror().reason, c.reason);
        EXPECT_EQ(readerror().offset, c.offset);
        EXPECT_TRUE(modelempty());
        // The camera is record 0 and is read before most of these faults, so its values must be
        // held back until the whole scene is accepted.
        EXPECT_TRUE(settingsuntouched());
        EXPECT_TRUE(Messages::boxes.empty());
    }
    // The one-line form.
    std::vector<uint8_t> b = bytes;
    put16(b, geo + 66 + 96 + 4, 9);   // triangle 0, corner 3
    ASSERT_EQ(readmemory(b.data(), b.size(), "scene.kmx"), kReadMalformed);
    char want[128];
    std::snprintf(want, sizeof want, "scene.kmx: offset 0x%zx: record 1 (geometry 5): triangle 0 names point 9 of 4",
                  geo + 66 + 96);
    // The bad corner sits 4 bytes into the triangle, but the offset given is that of the triangle.
    EXPECT_EQ(readerrorline(), want);
}

TEST_F(Reader, EveryCutRejected) {
    const std::vector<uint8_t> b = base().bytes();
    // Covers the empty input up to one missing byte. The header promises ten records, so a shorter
    // buffer cannot be a complete scene.
    for (size_t n = 0; n < b.size(); n++) {
        ASSERT_EQ(readmemory(b.data(), n, "cut.kmx"), kReadMalformed) << n;
        ASSERT_TRUE(modelempty()) << n;
    }
    // Shows that the rejections above came from the cuts and not from the scene itself.
    ASSERT_EQ(readmemory(b.data(), b.size(), "whole.kmx"), kReadOk);
}

// Random damage never crashes, never leaks and never leaves a half scene.
TEST_F(Reader, RandomCorruption) {
    const std::vector<uint8_t> good = base().bytes();
    // The fixed seed repeats the same edits in each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(1234);
    int rejected = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> b = good;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            // The size is never 0 here: a cut keeps at least the byte at the chosen position, so
            // the remainder is defined.
            size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = static_cast<uint8_t>(rng()); break;
            // Flips a single bit, which tends to give values close to the original.
            case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 2: b.resize(at + 1); break;
            case 3: b.insert(b.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            }
        }
        int r = readmemory(b.data(), b.size(), "random.kmx");
        // Acceptance is allowed too: a changed colour or coordinate is still a valid scene. What
        // is tested is that a rejection leaves nothing loaded and gives a reason.
        if (r != kReadOk) {
            rejected++;
            ASSERT_TRUE(modelempty()) << round;
            ASSERT_FALSE(readerror().reason.empty()) << round;
        }
        // Runs after accepted and rejected rounds alike, so release is also exercised on scenes
        // with odd contents.
        deletefilestruct();
    }
    // Guards the test itself: if few of the 3000 rounds were rejected, the edits would hardly be
    // reaching the reader's checks.
    EXPECT_GT(rejected, 1000);
}

}  // namespace
}  // namespace kmx::test
