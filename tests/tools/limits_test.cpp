// Files that ask for more than a program can hold: a huge sparse scene, a
// device as a bitmap, a small scene whose tables need gigabytes. Each is its
// file's one-line error, under an address-space limit too; nothing aborts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run.h"
#include "support/tempdir.h"
#include "tools/render_scenes.h"

namespace fs = std::filesystem;
using kmx::test::count_lines;
using kmx::test::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;       // the sanitizer's shadow needs the address space
#else
constexpr bool kSanitized = false;
#endif

// kmx under an address-space limit of mb megabytes (none in sanitized builds).
kmx::test::Run kmx_limited(const TempDir& d, int mb, std::vector<std::string> args) {
    kmx::test::RunOptions o;
    o.scratch = d.path();
    o.env = {"KALMIRAX_WINDIR=" + d.file("windir")};
    o.timeout_s = 60;
    if (kSanitized) return kmx::test::run_program(kmx::test::program_path("kmx"), args, o);
    args.insert(args.begin(), {"--as=" + std::to_string(uint64_t(mb) << 20), kmx::test::program_path("kmx")});
    return kmx::test::run_program("/usr/bin/prlimit", args, o);
}

// A scene of 30000 materials: 3.4 MB of file, 2.9 GB of shading tables.
std::string greedy_scene(const TempDir& d) {
    kmx::SceneWriter w;
    for (int i = 1; i <= 30000; i++) w.add(kmx::test::material(i, 200, 100, 50));
    w.add(kmx::test::box(1, 1, -1, -1, -1, 1, 1, 1));
    w.add(kmx::test::instance(1, {1}));
    w.add(kmx::test::camera(4.0f, -5.5f, 3.5f));
    const std::string p = d.file("greedy.kmx");
    EXPECT_TRUE(w.save(p));
    return p;
}

TEST(KmxLimits, TooMuchIsOneLineNeverAnAbort) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
    TempDir d;
    const std::string big = d.file("big.kmx");
    { std::FILE* f = std::fopen(big.c_str(), "w"); std::fclose(f); }
    fs::resize_file(big, uint64_t(6) << 30);        // sparse: no disk is used
    ASSERT_TRUE(kmx::test::writereferencescene(d.path(), "glass"));
    const std::string greedy = greedy_scene(d);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"info of a 6 GB scene", {"info", big}, "file too large (6144 MB; at most 512 MB are read)"},
        {"render of a 6 GB scene", {"render", big, "--out", d.file("a.ppm")}, "file too large (6144 MB"},
        {"a device as background", {"render", d.file("glass.kmx"), "--background", "/dev/zero", "--out", d.file("b.ppm")},
         "/dev/zero: cannot open: not a regular file"},
        {"info of a scene needing 2.9 GB", {"info", greedy}, "not enough memory"},
        {"render of a scene needing 2.9 GB", {"render", greedy, "--out", d.file("c.ppm")}, "not enough memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (kSanitized && std::string(c.name).find("2.9 GB") != std::string::npos) continue;
        kmx::test::Run r = kmx_limited(d, 1500, c.args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
