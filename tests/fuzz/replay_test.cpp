// Replays every checked-in fuzz corpus file (fuzz/corpus/<target>/) through
// the same entry the libFuzzer target calls, in the ordinary build and in the
// sanitizer build, so an input that once broke a reader fails CI when the
// fault comes back. An entry aborts on a broken invariant; the file being
// fed is printed first so the failing input is named in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/entries.h"

namespace {

namespace fs = std::filesystem;

using Entry = void (*)(const uint8_t*, size_t);

size_t replay(const std::string& target, Entry entry) {
    fs::path dir = fs::path(KMX_SOURCE_DIR) / "fuzz" / "corpus" / target;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::fprintf(stderr, "replay %s\n", p.c_str());
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        entry(b.data(), b.size());
    }
    return files.size();
}

TEST(FuzzCorpus, Scene) { EXPECT_GT(replay("scene", kmx::fuzz::scene), 0u); }
TEST(FuzzCorpus, Bitmap) { EXPECT_GT(replay("bitmap", kmx::fuzz::bitmap), 0u); }
TEST(FuzzCorpus, Ini) { EXPECT_GT(replay("ini", kmx::fuzz::ini), 0u); }
TEST(FuzzCorpus, Source) { EXPECT_GT(replay("source", kmx::fuzz::source), 0u); }
TEST(FuzzCorpus, Obj) { EXPECT_GT(replay("obj", kmx::fuzz::obj), 0u); }
TEST(FuzzCorpus, Expand) { EXPECT_GT(replay("expand", kmx::fuzz::expand), 0u); }

// The seeds that are whole scenes must load with their maps and draw
// triangles: otherwise the scene target would be
// fuzzing only the reader's refusals.
TEST(FuzzCorpus, SceneSeedsLoadAndDraw) {
    kmx::fuzz::framesetup();
    for (const char* name : {"small3d.kmx", "smallheart.kmx", "smallplanet.kmx", "smalltorus.kmx"}) {
        fs::path p = fs::path(KMX_SOURCE_DIR) / "fuzz" / "corpus" / "scene" / name;
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        kmx::deletefilestruct();
        kmx::deleterenlstruct();
        kmx::fuzz::resetsettings();
        ASSERT_EQ(kmx::readmemory(b.data(), b.size(), name), kmx::kReadOk) << kmx::readerrorline();
        kmx::deletefilestruct();
        static int calls;
        calls = 0;
        kmx::frame_trace = [](const kmx::frame_call_s&) { calls++; };
        kmx::fuzz::scene(b.data(), b.size());
        kmx::frame_trace = nullptr;
        EXPECT_GT(calls, 10) << name;
    }
}

}  // namespace
