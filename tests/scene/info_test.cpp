// kmx info on a good scene, a damaged one and one whose map is missing: the
// summary, or the reader's one line on stderr and a non-zero status. Runs
// the built tool; skipped when it has not been built.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "support.h"

// Spawns the built kmx tool on scenes made with SceneWriter and compares its exit status, standard
// output and standard error with the expected text. runkmx sends both streams to files in the
// given folder, waits for the child and returns a Ran, so a later run overwrites what an earlier
// one left there. The first test saves one good scene and derives both failures from it: a copy
// cut short, then the same file after its bitmap is deleted, so its steps must stay in order.
extern char** environ;

namespace kmx::test {
namespace {

struct Ran {
    // Stays -1 when the spawn fails or a signal ends the child, a value none of the expected exit
    // statuses can match.
    int status = -1;
    std::string out, err;
};

Ran runkmx(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::vector<char*> argv;
    std::string tool = std::string(KMX_BINARY_DIR) + "/kmx";
    argv.push_back(tool.data());
    // argv points into these copies, so the vector is filled before the pointers are taken and
    // must outlive the spawn.
    std::vector<std::string> a = args;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Takes effect in the child, not in the test process. O_TRUNC stops a shorter output from
    // keeping the tail of an earlier run.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    Ran r;
    if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        // The output files are complete once the child has ended, so this wait must come before
        // they are read.
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    // Gives an empty string for a file that cannot be opened, so a failed spawn shows through the
    // status and not here.
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    r.out = slurp(out), r.err = slurp(err);
    return r;
}

class Info : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (!std::filesystem::exists(std::string(KMX_BINARY_DIR) + "/kmx")) GTEST_SKIP() << "kmx not built";
    }
};

TEST_F(Info, SummaryAndFailures) {
    writefile(path("wood.bmp"), bmp24(4, 2, [](int, int) { return 0u; }));
    SceneWriter w;
    GeometryRecord g;
    g.name = "tri", g.geom_no = 5, g.texture = 2;
    g.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.triangles = {{0, 1, 2, 0, 0, 1}};
    g.identityorders();
    g.computebounds();
    w.add(g);
    InstanceRecord in;
    // Geometry 8 is not defined in this scene: the summary must list 5 alone and add a note about
    // the dropped reference.
    in.name = "top", in.inst_no = 1, in.geoms = {5, 8};
    w.add(in);
    w.add(MapRecord{"WOOD.BMP", 3});   // found in the scene's folder, ignoring case
    TextureRecord t;
    t.name = "wood", t.texture_no = 2, t.red = 200, t.map_type = 2, t.map_no = 3;
    w.add(t);
    TextureRecord shiny;
    // Reflection together with the solid background set below is what brings out the last note in
    // the list of expected texts.
    shiny.texture_no = 4, shiny.reflection = 0.5f;
    w.add(shiny);
    SceneSettingsRecord s;
    s.red = 1, s.green = 2, s.blue = 3;
    w.add(s);
    ASSERT_TRUE(w.save(path("good.kmx")));

    Ran r = runkmx({"info", path("good.kmx")}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* want : {": 6 records", "geometry 5 \"tri\" (face normals): 3 points, 1 triangles",
                             "bounds (0, 0, 0) - (1, 1, 0), texture 2", "instance 1 \"top\" (drawn), class 0: geometries 5\n",
                             "map 3 \"WOOD.BMP\": 4 x 2", "texture 2 \"wood\": colour (200, 0, 0)",
                             "spherical map 3", "note: instance 1: geometry 8 is not defined; reference dropped",
                             "background: solid colour (1, 2, 3)",
                             "note: a reflective material needs the background bitmap"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;

    std::vector<uint8_t> b = w.bytes();
    // The scene settings were added last, as record 5, so losing 10 bytes leaves 324 of its
    // 334-byte body and the earlier records whole.
    b.resize(b.size() - 10);
    writefile(path("cut.kmx"), b);
    r = runkmx({"info", path("cut.kmx")}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    char want[256];
    std::snprintf(want, sizeof want,
                  "%s: offset 0x%zx: record 5 (scene): truncated in the scene record: 334 bytes needed, 324 left\n",
                  path("cut.kmx").c_str(), w.offsetof_record(5) + 2);
    EXPECT_EQ(r.err, want);

    // good.kmx itself is unchanged, so the failure comes from the map search. Its offset below is
    // that of the tag, with no 2 added.
    std::filesystem::remove(path("wood.bmp"));
    r = runkmx({"info", path("good.kmx")}, dir);
    EXPECT_EQ(r.status, 1);
    std::snprintf(want, sizeof want, "%s: offset 0x%zx: record 2 (map 3): File WOOD.BMP not found\n",
                  path("good.kmx").c_str(), w.offsetof_record(2));
    EXPECT_EQ(r.err, want);
}

TEST_F(Info, AnUnknownCommandIsNamedBeforeTheUsage) {
    // No good.kmx is written in this test; the complaint has to be about the command, with status
    // 2 instead of the 1 of a bad scene.
    Ran r = runkmx({"inf", path("good.kmx")}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kmx: unknown command 'inf'");
}

}  // namespace
}  // namespace kmx::test
