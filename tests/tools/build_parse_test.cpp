// kmx build's readers: the scene source and Wavefront OBJ/MTL. Bad input is
// refused with file:line: reason; good input gives the meshes it describes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/build_scene.h"
#include "tools/import_model.h"

namespace kmx::build {
namespace {

namespace fs = std::filesystem;

// Turns the outcome of a call into a string, so a test can compare it in one expectation. Only
// BuildError is caught: an exception of another type passes through and fails the test by itself.
// A call that succeeds gives a text no real message should equal, so a missing refusal shows up as
// a plain mismatch.
std::string errorof(const std::function<void()>& f) {
    try {
        f();
    } catch (const BuildError& e) {
        // The return type is std::string, so the text is copied before the exception object and
        // the buffer behind what() are gone.
        return e.what();
    }
    return "(no error)";
}

// One refused source; error is the whole expected message, compared for equality and not as a
// fragment.
struct Bad {
    const char* name;
    const char* text;
    const char* error;
};

// Lines count from 1 and blank ones count too: two empty lines before the mesh put the unknown
// material at s.src:3. A statement continued with backslashes is reported at its first line, so
// the bad radius on the third line is still s.src:1. A fault of the whole source, such as having
// no mesh, carries no line number.
TEST(BuildSource, BadStatementsNameTheLineAndTheFault) {
    const Bad cases[] = {
        {"unknown statement", "mesh a sphere 1\nshape b\n", "s.src:2: unknown statement 'shape'"},
        {"unknown kind", "mesh a cone 1\n", "s.src:1: unknown mesh kind 'cone' (sphere, torus, box, heart, text, obj)"},
        {"not a number", "mesh a sphere big\n", "s.src:1: radius 'big' is not a number"},
        {"missing value", "mesh a torus 2\n", "s.src:1: missing minor radius"},
        {"torus inside out", "mesh a torus 1 2\n", "s.src:1: minor radius not below the major radius"},
        {"colour range", "material m color 10 300 0\nmesh a sphere 1\n", "s.src:1: green 300 outside 0..255"},
        {"fractional shift", "material m ambient 1.5\nmesh a sphere 1\n", "s.src:1: ambient 1.5 is not a whole number"},
        {"brilliance 1 divides by 0", "material m brilliance 1\nmesh a sphere 1\n", "s.src:1: brilliance 1 outside 0..0.99"},
        {"opacity above trans", "material m trans 0.5 opacity 0.8\nmesh a sphere 1\n", "s.src:1: opacity above trans"},
        {"unknown mapping", "map w \"W.BMP\"\nmaterial m map w conical\nmesh a sphere 1\n",
         "s.src:2: unknown mapping 'conical' (planar, spherical or cylindrical)"},
        {"undefined map", "material m map w planar\nmesh a sphere 1\n", "s.src:1: map 'w' is not defined"},
        {"undefined material", "\n\nmesh a sphere 1 material gold\n", "s.src:3: material 'gold' is not defined"},
        {"undefined mesh", "mesh a sphere 1\ninstance i a b\n", "s.src:2: mesh 'b' is not defined"},
        {"twice", "mesh a sphere 1\nmesh a box 1 1 1\n", "s.src:2: mesh 'a' defined twice"},
        {"option of another kind", "mesh a sphere 1 depth 2\n", "s.src:1: unknown option 'depth' for a sphere"},
        {"glyph missing", "mesh t text \"A~B\"\n", "s.src:1: the font has no character '~'"},
        {"unterminated quote", "title \"open\nmesh a sphere 1\n", "s.src:1: unterminated quoted word"},
        {"continued line counts from its start", "mesh a \\\n  sphere \\\n  x\n", "s.src:1: radius 'x' is not a number"},
        {"eye without target", "camera eye 1 2 3\nmesh a sphere 1\n", "s.src:1: camera needs both eye and target, or neither"},
        {"eye above target", "camera eye 0 0 5 target 0 0 0\nmesh a sphere 1\n", "s.src:1: eye straight above or below the target"},
        {"light half given", "light altitude 40\nmesh a sphere 1\n", "s.src:1: light needs altitude and azimuth"},
        {"two backgrounds", "background color 1 2 3\nbackground panorama\nmesh a sphere 1\n", "s.src:2: 'background' given twice"},
        {"map name too long", "map w \"" "0123456789012345678901234567890123456789012345678901234567890123456789" "\"\nmesh a sphere 1\n",
         "s.src:1: bitmap file name must be 1 to 64 characters"},
        {"nothing to draw", "# only a comment\n", "s.src: no mesh"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Only parsesource runs here, so undefined names, ranges and even a character the font
        // lacks must be refused while parsing, before compilescene is reached. EXPECT lets the
        // remaining cases run after a mismatch.
        EXPECT_EQ(errorof([&] { parsesource(c.text, "s.src"); }), c.error);
    }
}

// Follows one material with every option set from the source text through parsesource and
// compilescene into its record, so a field dropped or put in the wrong place at either stage is
// noticed.
TEST(BuildSource, EveryTextureFieldReachesTheRecord) {
    SceneDef s = parsesource(
        "map wood \"WOOD.BMP\"\n"
        "material m color 1 2 3 ambient 3 diffuse 1 brilliance 0.25 highlight 0.8 \\\n"
        "  highlights 0.5 trans 0.75 trans_th 0.5 reflection 0.125 opacity 0.25 \\\n"
        "  map wood cylindrical freq 2 3 offset 1 2 3 scale 4 5 6 angles 90 180 -90\n"
        "mesh a sphere 1 material m\n",
        "s.src");
    SceneWriter w = compilescene(s);
    const TextureRecord* t = nullptr;
    // The pointer refers into w.records, so w must stay alive and unchanged while t is used. The
    // last texture found wins, which is enough as the source defines one material.
    for (const SceneRecord& r : w.records)
        if (auto* p = std::get_if<TextureRecord>(&r)) t = p;
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "m");
    EXPECT_EQ(std::make_tuple(t->red, t->green, t->blue, t->ambient, t->diffuse), std::make_tuple(1, 2, 3, 3, 1));
    // These are exact comparisons against float literals: 0.8 has no exact binary form, so the
    // record must hold the float nearest to it.
    EXPECT_EQ(std::make_tuple(t->brilliance, t->highlight, t->highlights, t->trans, t->trans_th, t->reflection, t->opacity),
              std::make_tuple(0.25f, 0.8f, 0.5f, 0.75f, 0.5f, 0.125f, 0.25f));
    // The cylindrical mapping is stored as type 3, and the only map defined gets number 0, so map
    // numbers start at zero.
    EXPECT_EQ(std::make_tuple(t->map_type, t->map_no, t->x_freq, t->y_freq), std::make_tuple(3, 0, 2, 3));
    EXPECT_EQ(std::make_tuple(t->x, t->y, t->z, t->xscale, t->yscale, t->zscale), std::make_tuple(1.f, 2.f, 3.f, 4.f, 5.f, 6.f));
    // Angles are given in degrees and stored in radians, in the order izro, xrot, zrot: 90 becomes
    // 90 * pi / 180 = 1.5707964. The conversion rounds, hence the comparison with a few units of
    // float tolerance.
    EXPECT_FLOAT_EQ(t->izro, 1.5707964f);
    EXPECT_FLOAT_EQ(t->xrot, 3.1415927f);
    EXPECT_FLOAT_EQ(t->zrot, -1.5707964f);
}

// Gives each test a folder of its own, named after the running test, so that the model files of
// one test cannot be picked up by another.
class BuildObj : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("kmx_obj_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that stopped before TearDown may have left; removing a path that does
        // not exist is no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary, closed at the end of the statement, so the file is flushed before
    // the importer opens it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    // Ends in a slash because the tests append file names directly and expect the same spelling
    // back in messages.
    std::string dir() const { return dir_.string() + "/"; }
    fs::path dir_;
};

// OBJ files are read through Assimp, which the Windows build has not.
#ifndef _WIN32
TEST_F(BuildObj, BadFilesAreOneLineNamingTheFile) {
    // With three vertices, -1 to -3 are valid and -4 falls before the first. The degenerate face
    // has its corners on one line, so it has no area. An empty fault accepts any wording, since
    // find of an empty string gives 0 and never npos.
    const struct {
        const char* name;
        const char* text;
        const char* fault;
    } cases[] = {
        {"index past the end", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 4\n", "vertex index out of range"},
        {"index zero", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 0 1 2\n", "Invalid face index"},
        {"negative past the start", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -1 -2 -4\n", "vertex index out of range"},
        {"no faces", "v 0 0 0\n", ""},
        {"only degenerate faces", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", "no faces"},
        {"not text at all", "\x01\x02\x03\xff\xfe garbage \x00\x10", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("m.obj", c.text);
        std::string e = errorof([&] { importmodel(dir() + "m.obj"); });
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the path.
        EXPECT_EQ(e.rfind(dir() + "m.obj: ", 0), 0u) << e;
        EXPECT_EQ(e.find('\n'), std::string::npos) << e;
        EXPECT_NE(e.find(c.fault), std::string::npos) << e;
    }
}

TEST_F(BuildObj, AFolderOrAMissingFileIsNamedAsSuch) {
    fs::create_directories(dir_ / "d.obj");
    EXPECT_EQ(errorof([&] { importmodel(dir() + "d.obj"); }), dir() + "d.obj: is a folder, not a file");
    EXPECT_EQ(errorof([&] { readtextfile(dir() + "none.src"); }),
              dir() + "none.src: cannot read: No such file or directory");
    // A device named as the material library would be read for ever: it is
    // not opened, and the faces get the default material.
    write("m.obj", "mtllib /dev/zero\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
    EXPECT_EQ(importmodel(dir() + "m.obj").groups.size(), 1u);
}

TEST_F(BuildObj, PolygonsNegativeIndicesAndMaterialsMakeGroups) {
    write("m.mtl", "newmtl red\nKd 1 0 0\nKs 1 1 1\nNs 50\nnewmtl glass\nKd 0 0 1\nd 0.25\n");
    write("m.obj",
          "mtllib m.mtl\n"
          "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0\n"
          "usemtl red\n"
          "f 1 2 3 5 4\n"          // a pentagon: three triangles
          "usemtl glass\n"
          "f -5 -4 -3\n"           // counts back from the last vertex
          "usemtl red\n"
          "f 1 3 4\n");            // back to the first group
    ObjModel m = importmodel(dir() + "m.obj");
    ASSERT_EQ(m.groups.size(), 2u);
    // The order of the groups is left open; the test finds red by name and takes the other as
    // glass.
    const ObjGroup* red = m.groups[0].material == "red" ? &m.groups[0] : &m.groups[1];
    const ObjGroup* glass = red == &m.groups[0] ? &m.groups[1] : &m.groups[0];
    EXPECT_EQ(red->material, "red");
    // The pentagon gives 5 - 2 = 3 triangles and the later red face one more, 4 in all, though
    // glass came between them.
    EXPECT_EQ(red->mesh.tris.size(), 4u);
    EXPECT_FALSE(red->mesh.smooth());
    EXPECT_EQ(glass->mesh.tris.size(), 1u);
    const ObjMaterial* g = nullptr;
    for (const ObjMaterial& mt : m.materials)
        if (mt.name == "glass") g = &mt;
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->d, 0.25);
    EXPECT_DOUBLE_EQ(g->kd[2], 1.0);
    // Every piece faces +z like the polygon.
    for (const Tri& t : red->mesh.tris) EXPECT_GT(facenormal(red->mesh, t).z, 0.99);
}

TEST_F(BuildObj, AnObjAloneIsACompleteScene) {
    write("m.mtl", "newmtl red\nKd 1 0 0\n");
    write("cube.obj",
          "mtllib m.mtl\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
          "usemtl red\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    ObjOptions o;
    SceneWriter w = compilescene(scenefromobj(dir() + "cube.obj", o), {.progress = false});
    int geoms = 0, insts = 0, cams = 0, lights = 0, scenes = 0;
    const CameraRecord* cam = nullptr;
    const TextureRecord* tex = nullptr;
    for (const SceneRecord& r : w.records) {
        geoms += std::holds_alternative<GeometryRecord>(r);
        insts += std::holds_alternative<InstanceRecord>(r);
        lights += std::holds_alternative<LightRecord>(r);
        scenes += std::holds_alternative<SceneSettingsRecord>(r);
        if (auto* c = std::get_if<CameraRecord>(&r)) cam = c, ++cams;
        if (auto* t = std::get_if<TextureRecord>(&r)) tex = t;
    }
    // Each flag adds 0 or 1, so these are record counts: the cube must fit in one geometry, and
    // the camera and light appear although the OBJ names neither.
    EXPECT_EQ(std::make_tuple(geoms, insts, cams, lights, scenes), std::make_tuple(1, 1, 1, 1, 1));
    ASSERT_TRUE(cam && tex);
    EXPECT_EQ(std::make_tuple(tex->red, tex->green, tex->blue), std::make_tuple(255, 0, 0));
    // Target at the centre, the whole cube (bounding radius sqrt 3) inside
    // the view's vertical half-angle.
    EXPECT_EQ(std::make_tuple(cam->targx, cam->targy, cam->targz), std::make_tuple(0.f, 0.f, 0.f));
    // The target was just checked to be the origin, so the eye's length is its distance from the
    // target.
    double dist = std::sqrt(cam->x * cam->x + cam->y * cam->y + cam->z * cam->z);
    // A sphere of radius r touches a cone of half-angle a when r / dist = sin a. Here a = atan(1 /
    // 2.895), about 19.06 degrees, with sine 0.3265, so the eye stands about 1.732 / 0.3265 = 5.3
    // away.
    EXPECT_NEAR(std::sqrt(3.0) / dist, std::sin(std::atan(1 / (1.5 * 1.93))), 1e-4);
    EXPECT_GT(cam->z, 0);   // from above
}
#endif

}  // namespace
}  // namespace kmx::build
