// kmx render: reference frames of small scenes and the failures of bad input.
//
// The expected frames are hashes of the palette indices (.raw) in
// data/reference/frames.csv. KMX_REGENERATE=1 rewrites the CSV and the PNGs
// beside it (data/reference/NAME.png) instead of comparing; a changed hash
// needs a reason in the commit that changes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dib/framebuf.h"
#include "support/kmxrun.h"
#include "support/tempdir.h"
#include "tools/import_model.h"
#include "tools/kmx.h"
#include "tools/render_scenes.h"
#include "support/env.h"

namespace fs = std::filesystem;

namespace {

// Several cases may share a scene (three use cube), so the name identifies a case and must be
// unique.
struct Case {
    const char* name;                   // row of frames.csv and PNG name
    const char* scene;                  // reference scene
    std::vector<std::string> args;      // after SCENE
};

const std::vector<Case>& cases() {
    static const std::vector<Case> v = {
        {"cube", "cube", {"--size", "160x120"}},
        {"sphere", "sphere", {"--size", "160x120"}},
        {"quad", "quad", {"--size", "160x120"}},
        {"glass", "glass", {"--size", "160x120", "--background", "panorama.bmp"}},
        {"crossing", "crossing", {"--size", "160x120"}},
        // Five ticks of an entry: orbit, tilt at start, zoom and light turn.
        {"cube_entry", "cube", {"--entry", "2,160,120,1,0,3,0,30,10,15,270,10,45", "--frames", "5"}},
        {"cube_inverted", "cube", {"--size", "96x64", "--inverted"}},
    };
    return v;
}

using kmx::test::TempDir;
using kmx::test::fnv1a;
using kmx::test::kmxrender;
using kmx::test::readbytes;
using kmx::test::RunResult;

// Points into the source tree, so a regenerating run changes the checked-in files and not the
// test's temporary folder.
std::string refdir() { return std::string(KMX_SOURCE_DIR) + "/data/reference"; }

std::map<std::string, std::string> readcsv() { return kmx::test::readhashes(refdir() + "/frames.csv"); }

// Where two pictures first differ, in words: the pixel (top row first) and
// its colours, or what else keeps them from being compared.
std::string firstdifference(const std::string& expected, const std::string& actual) {
    // An unreadable picture yields the reader's message as the result, so the caller can still
    // report the changed hash when there is no reference PNG.
    kmx::build::Image e, a;
    try {
        e = kmx::build::readimage(expected);
        a = kmx::build::readimage(actual);
    } catch (const kmx::build::BuildError& x) {
        return x.what();
    }
    // The loop below uses one offset for both pictures, so their sizes must agree first.
    if (e.w != a.w || e.h != a.h)
        return "expected " + std::to_string(e.w) + "x" + std::to_string(e.h) + ", got " +
               std::to_string(a.w) + "x" + std::to_string(a.h);
    for (size_t i = 0; i < e.rgb.size(); i += 3) {
        if (e.rgb[i] == a.rgb[i] && e.rgb[i + 1] == a.rgb[i + 1] && e.rgb[i + 2] == a.rgb[i + 2]) continue;
        // Three bytes make a pixel. In a picture 160 wide, i = 1452 is pixel 484, which is column
        // 4 of row 3.
        const size_t p = i / 3;
        auto rgb = [&](const std::vector<uint8_t>& v) {
            return std::to_string(v[i]) + "," + std::to_string(v[i + 1]) + "," + std::to_string(v[i + 2]);
        };
        return "first differing pixel (" + std::to_string(p % size_t(e.w)) + ", " +
               std::to_string(p / size_t(e.w)) + "): expected " + rgb(e.rgb) + ", got " + rgb(a.rgb);
    }
    // Reached when the hashes differ but the colours do not: the hash covers palette indices, and
    // two indices may hold the same colour.
    return "the pictures show the same colours (an index changed to another of the same colour, "
           "or the reference picture is older than its hash)";
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int countlines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(KmxRender, ReferenceFrames) {
    // Only the presence of the variable counts; KMX_REGENERATE=0 regenerates too.
    const bool regenerate = std::getenv("KMX_REGENERATE") != nullptr;
    TempDir dir;
    // All scenes are written before the loop because cases share them.
    for (const auto& s : kmx::test::referencescenes())
        ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), s.name)) << s.name;
    std::map<std::string, std::string> expected = readcsv();
    std::ostringstream csv;
    csv << "# case,fnv1a-64 of the palette indices (top row first)\n";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {std::string(c.scene) + ".kmx"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Both lists have the same options up to --out, so the PNG shows the very frame whose
        // indices were hashed.
        std::vector<std::string> raw = args, png = args;
        raw.insert(raw.end(), {"--out", "out.raw"});
        RunResult r = kmxrender(dir.path(), raw);
        ASSERT_EQ(r.status, 0) << r.err;
        // Each case overwrites out.raw, so it is hashed right after its own run.
        std::string hash = fnv1a(readbytes(dir.path() + "/out.raw"));
        if (regenerate) {
            png.insert(png.end(), {"--out", refdir() + "/" + c.name + ".png"});
            ASSERT_EQ(kmxrender(dir.path(), png).status, 0);
            // Rows gather in memory and reach the disk only after the loop. A failed assertion
            // returns first and leaves the old CSV whole, though PNGs already rendered have been
            // replaced.
            csv << c.name << "," << hash << "\n";
            continue;
        }
        // Checked before the lookup below, because operator[] would add an empty hash for a
        // missing name and report a changed frame instead.
        ASSERT_TRUE(expected.count(c.name)) << "no row in frames.csv; run with KMX_REGENERATE=1";
        if (hash != expected[c.name]) {
            // Both pictures into this run's own folder, which then stays.
            dir.keep();
            const std::string want = dir.file(std::string(c.name) + "-expected.png");
            const std::string got = dir.file(std::string(c.name) + "-actual.png");
            // With an error code, a missing reference PNG does not throw; firstdifference then
            // says that the picture cannot be read.
            std::error_code ec;
            fs::copy_file(refdir() + "/" + c.name + ".png", want, fs::copy_options::overwrite_existing, ec);
            png.insert(png.end(), {"--out", got});
            kmxrender(dir.path(), png);
            // This failure does not end the test, so one run reports every changed frame.
            ADD_FAILURE() << "frame changed: got " << hash << ", expected " << expected[c.name]
                          << "; " << firstdifference(want, got) << "; pictures: " << want << ", " << got;
        }
    }
    if (regenerate) {
        std::ofstream f(refdir() + "/frames.csv");
        f << csv.str();
    }
}

// The three output forms show the same picture: .raw indices through the
// palette are the .ppm colours, top row first in both.
TEST(KmxRender, PpmIsRawThroughThePalette) {
    TempDir dir;
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "cube"));
    ASSERT_EQ(kmxrender(dir.path(), {"cube.kmx", "--size", "48x20", "--out", "a.raw"}).status, 0);
    ASSERT_EQ(kmxrender(dir.path(), {"cube.kmx", "--size", "48x20", "--out", "a.ppm"}).status, 0);
    std::vector<uint8_t> raw = readbytes(dir.path() + "/a.raw");
    std::vector<uint8_t> ppm = readbytes(dir.path() + "/a.ppm");
    // The header takes 13 bytes, so the whole file is 13 + 3 * 960 = 2893 bytes.
    const std::string head = "P6\n48 20\n255\n";
    ASSERT_EQ(raw.size(), 48u * 20u);
    ASSERT_EQ(ppm.size(), head.size() + 3 * raw.size());
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + long(head.size())), head);
    for (size_t i = 0; i < raw.size(); i++) {
        // Each raw byte is an index into peEntry, and its colour must stand at three times that
        // offset after the header, in the order red, green, blue.
        const kmx::pal_entry_s& c = kmx::peEntry[raw[i]];
        ASSERT_EQ(ppm[head.size() + 3 * i], c.peRed) << i;
        ASSERT_EQ(ppm[head.size() + 3 * i + 1], c.peGreen) << i;
        ASSERT_EQ(ppm[head.size() + 3 * i + 2], c.peBlue) << i;
    }
}

// Without --background the panorama is the maps folder's BGROUND.BMP (the
// scene's own folder by default), as the installed layout has it.
TEST(KmxRender, BackgroundDefaultsToTheMapsFolder) {
    TempDir dir;
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "glass"));
    ASSERT_EQ(kmxrender(dir.path(), {"glass.kmx", "--size", "64x48", "--background", "panorama.bmp",
                                     "--out", "given.raw"}).status, 0);
    // The same picture under the default name, copied only after the first run, which had to find
    // it through the option.
    fs::copy_file(dir.path() + "/panorama.bmp", dir.path() + "/BGROUND.BMP");
    RunResult r = kmxrender(dir.path(), {"glass.kmx", "--size", "64x48", "--out", "default.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Falling back to the default is normal, so it must not print a warning.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readbytes(dir.path() + "/default.raw"), readbytes(dir.path() + "/given.raw"));
}

// A %04d pattern writes every frame; the last equals a plain run's frame.
TEST(KmxRender, PatternWritesEveryFrame) {
    TempDir dir;
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "sphere"));
    // An entry has thirteen numbers; the second and third are width and height, here 64 and 48.
    const std::string entry = "2,64,48,1,0,3,1,0,10,0,0,20,45";
    ASSERT_EQ(kmxrender(dir.path(), {"sphere.kmx", "--entry", entry, "--frames", "3", "--out", "f%04d.raw"}).status, 0);
    // Without a pattern one file serves the whole run, and what remains in it is the last frame.
    ASSERT_EQ(kmxrender(dir.path(), {"sphere.kmx", "--entry", entry, "--frames", "3", "--out", "last.raw"}).status, 0);
    for (const char* f : {"f0001.raw", "f0002.raw", "f0003.raw"})
        EXPECT_EQ(readbytes(dir.path() + "/" + f).size(), 64u * 48u) << f;
    // Numbering starts at 1, so three frames end with f0003.
    EXPECT_FALSE(fs::exists(dir.path() + "/f0004.raw"));
    // Shows that the picture moves between ticks. If all frames were alike, the comparison with
    // last.raw below would prove nothing.
    EXPECT_NE(readbytes(dir.path() + "/f0001.raw"), readbytes(dir.path() + "/f0003.raw"));
    EXPECT_EQ(readbytes(dir.path() + "/f0003.raw"), readbytes(dir.path() + "/last.raw"));
}

TEST(KmxRender, SizeIsCutLikeARebuild) {
    TempDir dir;
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "cube"));
    // 100 x 102 is cut to 96 x 100.
    ASSERT_EQ(kmxrender(dir.path(), {"cube.kmx", "--size", "100x102", "--out", "a.raw"}).status, 0);
    // The .raw form holds one byte per pixel and no header, so the file size alone gives the size
    // rendered: 9600 bytes here.
    EXPECT_EQ(readbytes(dir.path() + "/a.raw").size(), 96u * 100u);
    // An entry's size beyond 2048 is limited.
    ASSERT_EQ(kmxrender(dir.path(), {"cube.kmx", "--entry", "3,5000,20,1,1,1,0,0,0,0,0,0,0", "--out", "b.raw"}).status, 0);
    // The width 5000 becomes 2048 and the height 20 stays, which makes 40960 bytes.
    EXPECT_EQ(readbytes(dir.path() + "/b.raw").size(), 2048u * 20u);
}

TEST(KmxRender, BenchEndsWithTheMedian) {
    TempDir dir;
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "cube"));
    std::string out = dir.path() + "/bench.txt";
    // Empties the buffer while descriptor 1 is still the real output; otherwise earlier text would
    // land in bench.txt and spoil the line count.
    std::fflush(stdout);
    // Keeps a second descriptor for the real output, so that it can be put back after the run.
    int saved = dup(1);
    int fd = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(fd, 1);
    close(fd);
    RunResult r = kmxrender(dir.path(), {"cube.kmx", "--size", "64x48", "--frames", "3", "--bench"});
    // Must come before descriptor 1 is restored, or lines still in the buffer would miss the file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Asserted only after the output is restored, since a failed assertion returns at once and
    // would leave later tests printing into the file.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text;
    {
        std::ifstream f(out);
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
    }
    // Three frames give three lines, and the summary is the fourth.
    EXPECT_EQ(countlines(text), 4) << text;
    size_t last = text.rfind("ms/frame: ");
    ASSERT_NE(last, std::string::npos) << text;
    // The first newline after the last "ms/frame: " is also the final character, so the summary is
    // the last line and nothing follows it.
    EXPECT_EQ(text.find('\n', last), text.size() - 1) << text;
}

// Every failure: non-zero status and exactly one line naming the fault.
TEST(KmxRender, BadInputFailsWithOneLine) {
    TempDir dir;
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "cube"));
    ASSERT_TRUE(kmx::test::writereferencescene(dir.path(), "quad"));
    // The quad's scene without its map.
    fs::rename(dir.path() + "/quad.kmx", dir.path() + "/nomap.kmx");
    // Removes the map for good; only nomap.kmx still names it, under a name of its own that the
    // expected error cannot be confused with.
    fs::remove(dir.path() + "/checker.bmp");
    // A scene cut short.
    std::vector<uint8_t> cube = readbytes(dir.path() + "/cube.kmx");
    // Half of a valid scene: it starts correctly and breaks off, so the reader fails partway and
    // not at the first bytes.
    cube.resize(cube.size() / 2);
    ASSERT_TRUE(kmx::test::writebytes(dir.path() + "/short.kmx", cube));
    // Has the right two letters of a BMP but ends after four bytes, so a check of the letters
    // alone would accept it.
    ASSERT_TRUE(kmx::test::writebytes(dir.path() + "/notabmp.bmp", {'B', 'M', 1, 2}));

    struct Bad {
        const char* name;
        std::vector<std::string> args;
        const char* says;               // part of the line
    };
    // Sizes are width x height, so 0x200 means a width of zero, not a hexadecimal number. A --size
    // beyond the limit is refused, while an entry's size is cut down, as SizeIsCutLikeARebuild
    // shows. The trailing entry has fourteen numbers, one too many.
    const std::vector<Bad> bad = {
        {"no scene", {}, "no scene file"},
        {"missing scene", {"absent.kmx"}, "absent.kmx"},
        {"device as scene", {"/dev/zero"}, "/dev/zero: cannot open: not a regular file"},
        {"malformed scene", {"short.kmx"}, "short.kmx"},
        {"missing map", {"nomap.kmx"}, "checker.bmp"},
        {"unwritable output", {"cube.kmx", "--out", "no/such/dir/a.png"}, "no/such/dir/a.png"},
        {"output form", {"cube.kmx", "--out", "a.gif"}, ".png, .ppm or .raw"},
        {"entry too short", {"cube.kmx", "--entry", "2,350,350,1"}, "bad --entry"},
        {"entry not numbers", {"cube.kmx", "--entry", "a,b,c,d,e,f,g,h,i,j,k,l,m"}, "bad --entry"},
        {"entry trailing", {"cube.kmx", "--entry", "2,350,350,1,0,3,0,0,10,0,270,10,45,7"}, "bad --entry"},
        {"size word", {"cube.kmx", "--size", "big"}, "bad --size"},
        {"size zero", {"cube.kmx", "--size", "0x200"}, "bad --size"},
        {"size too large", {"cube.kmx", "--size", "4096x200"}, "bad --size"},
        {"frames zero", {"cube.kmx", "--frames", "0"}, "bad --frames"},
        {"value missing", {"cube.kmx", "--out"}, "--out needs a value"},
        {"unknown option", {"cube.kmx", "--fast"}, "--fast"},
        {"bad background", {"cube.kmx", "--background", "notabmp.bmp"}, "notabmp.bmp"},
        {"output pattern", {"cube.kmx", "--out", "a%s.png"}, "%d"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        RunResult r = kmxrender(dir.path(), b.args);
        EXPECT_NE(r.status, 0);
        // Exactly one newline rules out both a silent failure and a second message added by a
        // caller further up.
        EXPECT_EQ(countlines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(r.err.rfind("kmx render: ", 0), 0u) << r.err;
    }
}

}  // namespace
