// The kmx tool as a user runs it: what its outputs may replace, and where
// kmx render finds the maps of installed scenes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/run.h"
#include "support/tempdir.h"
#include "tools/render_scenes.h"

namespace fs = std::filesystem;
using kmx::test::count_lines;
using kmx::test::run_program;
using kmx::test::slurp;
using kmx::test::TempDir;

namespace {

// A model of one triangle. SetUp writes it as tri.obj, the input of the first build command in
// writers().
const char* kObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// The test's folder is the working directory, so bare names such as tri.obj, cube.kmx and the
// target resolve inside it.
kmx::test::Run kmx_in(const TempDir& d, std::vector<std::string> args) {
    kmx::test::RunOptions o;
    o.cwd = d.path();
    o.scratch = d.path();
    o.env = {"KALMIRAX_WINDIR=" + d.file("windir")};   // no INI of the user's
    return run_program(kmx::test::program_path("kmx"), args, o);
}

// Each command that writes a file, with OUT standing for the target.
std::vector<std::vector<std::string>> writers() {
    // The render entry says OUT.ppm because kmx render chooses the output form by the suffix. A
    // target "fifo" is therefore fifo for both builds and fifo.ppm for the render, and a test has
    // to prepare both names.
    return {{"build", "tri.obj", "--quiet", "-o", "OUT"},
            {"build", "--bitmap", "checker", "--size", "8x8", "-o", "OUT"},
            {"render", "cube.kmx", "--size", "32x8", "--out", "OUT.ppm"}};
}

// Works on its own copy of the arguments and replaces only a whole argument, never part of one.
std::vector<std::string> with_out(std::vector<std::string> a, const std::string& out) {
    for (std::string& s : a) {
        if (s == "OUT") s = out;
        if (s == "OUT.ppm") s = out + ".ppm";
    }
    return a;
}

class KmxOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        // The braces pick the vector's range constructor, since pointers cannot become bytes. The
        // end pointer leaves the terminating zero out of the file.
        kmx::test::writebytes(d.file("tri.obj"), {kObj, kObj + std::strlen(kObj)});
        ASSERT_TRUE(kmx::test::writereferencescene(d.path(), "cube"));
    }
    TempDir d;
};

TEST_F(KmxOutputs, NonRegularTargetsAreRefused) {
    ASSERT_EQ(mkfifo(d.file("fifo.ppm").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
    fs::create_directory(d.file("folder"));
    fs::create_directory(d.file("folder.ppm"));
    for (const auto& w : writers())
        for (const std::string& target : {std::string("fifo"), std::string("folder")}) {
            SCOPED_TRACE(w[0] + " " + w[1] + " onto " + target);
            kmx::test::Run r = kmx_in(d, with_out(w, target));
            EXPECT_NE(r.status, 0);
            // Opening a FIFO for writing blocks until a reader comes, and none does here. A tool
            // that opened the target before looking at its type would hang instead of failing.
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(count_lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        }
    // A refusal must also leave the target as it was: neither replaced by a regular file nor, for
    // the folder, given a new file inside.
    EXPECT_TRUE(fs::is_fifo(d.file("fifo")));
    EXPECT_TRUE(fs::is_fifo(d.file("fifo.ppm")));
    EXPECT_TRUE(fs::is_directory(d.file("folder")));
    EXPECT_TRUE(fs::is_empty(d.file("folder")));
}

TEST_F(KmxOutputs, SymlinksStayAndTheUsersTmpIsKept) {
    fs::create_directory(d.file("real"));
    for (const auto& w : writers()) {
        SCOPED_TRACE(w[0] + " " + w[1]);
        const std::string ppm = w[0] == "render" ? ".ppm" : "";
        // Three bytes of old content, so a size above 3 after the run shows that the new output
        // arrived behind the link.
        kmx::test::writebytes(d.file("real/target" + ppm), {'o', 'l', 'd'});
        // Both build commands use the name "link", and create_symlink throws when the name exists.
        // Removing a link leaves its target alone, and removing a missing name is no error.
        fs::remove(d.file("link" + ppm));
        fs::create_symlink("real/target" + ppm, d.file("link" + ppm));
        // This is the obvious name for a temporary beside the output. Here it belongs to the user,
        // so its four bytes must survive the run.
        kmx::test::writebytes(d.file("link" + ppm + ".tmp"), {'m', 'i', 'n', 'e'});
        kmx::test::Run r = kmx_in(d, with_out(w, "link"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(d.file("link" + ppm)));
        EXPECT_GT(fs::file_size(d.file("real/target" + ppm)), 3u);
        EXPECT_EQ(slurp(d.file("link" + ppm + ".tmp")), "mine");
    }
    int hidden = 0;
    // The iterator leaves out "." and "..", so a name starting with a dot could only come from one
    // of the runs.
    for (auto& e : fs::directory_iterator(d.path())) hidden += e.path().filename().string()[0] == '.';
    EXPECT_EQ(hidden, 0);                   // no temporary left behind
}

// Installed scenes name maps of the installed MAPS folder: without --maps,
// kmx render looks in the INI's MapsDirectory, as the saver does, and a map
// still missing names --maps.
TEST(KmxRenderMaps, UsesTheInisMapsDirectoryAndNamesMaps) {
    TempDir d;
    ASSERT_TRUE(kmx::test::writereferencescene(d.path(), "quad"));
    fs::create_directories(d.file("inst/MAPS"));
    fs::create_directories(d.file("inst/SAMPLES"));
    // Map and scene go to sibling folders, so looking beside the scene no longer finds
    // checker.bmp.
    fs::rename(d.file("checker.bmp"), d.file("inst/MAPS/checker.bmp"));
    fs::rename(d.file("quad.kmx"), d.file("inst/SAMPLES/quad.kmx"));
    kmx::test::RunOptions o;
    o.scratch = d.path();
    o.env = {"KALMIRAX_WINDIR=" + d.file("windir")};
    const std::string kmx = kmx::test::program_path("kmx");
    const std::vector<std::string> args = {"render", d.file("inst/SAMPLES/quad.kmx"), "--size", "32x8",
                                           "--out", d.file("q.raw")};

    // The windir folder does not exist yet, so this run has no INI to read and must fail over the
    // map.
    kmx::test::Run none = run_program(kmx, args, o);
    EXPECT_NE(none.status, 0);
    EXPECT_EQ(count_lines(none.err), 1) << none.err;
    EXPECT_NE(none.err.find("checker.bmp"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("--maps"), std::string::npos) << none.err;

    fs::create_directories(d.file("windir"));
    kmx::test::writebytes(d.file("windir/KALMIRAX.INI"),
                          [&] {
                              // The text needs a name because both iterators must come from the
                              // same string.
                              std::string t = "[Misc]\nMapsDirectory=" + d.file("inst/MAPS") + "\n";
                              return std::vector<uint8_t>(t.begin(), t.end());
                          }());
    // The command is the same as before; only the INI is new, so the success is due to
    // MapsDirectory.
    kmx::test::Run ini = run_program(kmx, args, o);
    EXPECT_EQ(ini.status, 0) << ini.err;
    EXPECT_EQ(fs::file_size(d.file("q.raw")), 32u * 8u);

    // The INI still names the right folder. Failure here shows that an explicit --maps wins over
    // it and is not quietly backed up by it.
    kmx::test::Run given = run_program(kmx, {"render", d.file("inst/SAMPLES/quad.kmx"), "--maps",
                                             d.file("nowhere"), "--out", d.file("q.raw")}, o);
    EXPECT_NE(given.status, 0);
    EXPECT_NE(given.err.find("--maps " + d.file("nowhere")), std::string::npos) << given.err;
}

}  // namespace
