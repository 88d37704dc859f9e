// SZDD expansion: files compressed by mscompress expand byte for byte, plain
// files copy unchanged, and a damaged file is reported without anything
// half-written being installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/spawn.h"
#include "setup/szdd.h"
#include "support/tempdir.h"

namespace {

using kmx::test::TempDir;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so the caller's comparison has
// to catch it.
Bytes read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Opening the stream truncates, so a shorter case leaves no tail of a longer earlier one under the
// same name.
void write_all(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Compresses b with mscompress (which writes NAME_ beside NAME).
Bytes compress(const TempDir& tmp, const Bytes& b) {
    const std::string plain = tmp.file("plain.bin");
    write_all(plain, b);
    // Cases of one test share this folder; without the removal, a failed run could hand back the
    // previous case's output as this one's.
    std::filesystem::remove(plain + "_");
    // EXPECT, because the ASSERT macros return without a value and so cannot be used in a function
    // that returns Bytes.
    EXPECT_EQ(kmx::plat::run_program("/usr/bin/mscompress", {"mscompress", plain}), 0);
    return read_all(plain + "_");
}

std::vector<std::string> leftovers(const TempDir& tmp) {
    std::vector<std::string> names;
    // Only names with a leading dot count, so plain.bin and the files the tests write themselves
    // are not reported.
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
}

// A linear congruential generator with a fixed seed: each run gets the same bytes, and a shorter
// result is a prefix of a longer one. The uint32_t product wraps modulo 2^32, and bits 23 to 30
// are taken because the low bits of such a generator repeat after short periods.
Bytes noise(size_t n) {
    Bytes b(n);
    uint32_t x = 12345;
    for (uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 23);
    }
    return b;
}

class Szdd : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running. The hand-laid images use plain TEST,
    // so they are checked even without mscompress.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/mscompress")) GTEST_SKIP() << "mscompress not installed";
    }
    TempDir tmp;
};

// Hand-laid images: mscompress encodes inputs shorter than 16 bytes wrongly
// (a file holding "Z" becomes a literal 0), so the dist step stores such
// files plain and the short cases here are laid out by hand.
Bytes szdd_image(uint32_t length, const Bytes& data) {
    // The header is 14 bytes: eight of signature, the mode 'A' at 8, a zero at 9, and the expanded
    // length at 10 to 13, low byte first. The length is taken as given, not checked against data.
    Bytes b{'S', 'Z', 'D', 'D', 0x88, 0xf0, 0x27, 0x33, 'A', 0,
            uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    for (uint8_t v : data) b.push_back(v);
    return b;
}

// In the last case the flag's bit 0 is set for the literal K and bit 1 is clear for the match. The
// match bytes e0 f0 hold the position's low byte, then its top four bits (f) and the length less 3
// (0): position 0xfe0, length 3, so 1 + 3 makes the stated 4.
TEST(SzddImage, ShortImagesExpand) {
    struct Case {
        const char* name;
        Bytes image, expected;
    } cases[] = {
        {"empty", szdd_image(0, {}), {}},
        {"one byte", szdd_image(1, {0x01, 'Z'}), {'Z'}},
        // Flag 0x01: one literal, then a match of 3 from window position
        // 0xfe0, where the window starts out as spaces (writing starts at 0xff0).
        {"literal and match", szdd_image(4, {0x01, 'K', 0xe0, 0xf0}), {'K', ' ', ' ', ' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        std::string why;
        ASSERT_TRUE(kmx::setup::expand_memory(c.image.data(), c.image.size(), &out, &why)) << why;
        EXPECT_TRUE(out == c.expected) << out.size() << " bytes";
    }
}

TEST_F(Szdd, CompressedFilesExpandByteForByte) {
    // 105000 bytes in all, more than 65535, so the third length byte of the header is in use too.
    Bytes runs(100000, 'a');
    runs.insert(runs.end(), 5000, 0);
    Bytes text;
    for (int i = 0; i < 2000; i++)
        for (char c : std::string("Kalmirax draws lit, textured scenes. "))
            text.push_back(uint8_t(c + (i % 7 == 0)));
    Bytes every;
    // 37 is odd, so each stretch of 256 steps meets every byte value exactly once, and 4096 bytes
    // make 16 such rounds.
    for (int i = 0; i < 4096; i++) every.push_back(uint8_t(i * 37 % 256));
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"16 bytes, the shortest mscompress gets right", Bytes(16, 'Z')},
        {"long runs", runs},
        {"binary noise", noise(70001)},
        {"text", text},
        {"every byte value", every},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = compress(tmp, c.data);
        ASSERT_TRUE(kmx::setup::is_szdd(packed.data(), packed.size()));
        // Starts out filled, so the comparison below also fails if expand_memory appends instead
        // of replacing.
        Bytes out{1, 2, 3};
        std::string why;
        ASSERT_TRUE(kmx::setup::expand_memory(packed.data(), packed.size(), &out, &why)) << why;
        EXPECT_TRUE(out == c.data) << "expanded " << out.size() << " of " << c.data.size() << " bytes";

        write_all(tmp.file("SRC.BI_"), packed);
        // From the second case on DST.BIN already exists, so this also covers installing over an
        // older file.
        ASSERT_TRUE(kmx::setup::install_file(tmp.file("SRC.BI_"), tmp.file("DST.BIN"), 0644, &why)) << why;
        EXPECT_TRUE(read_all(tmp.file("DST.BIN")) == c.data);
    }
    EXPECT_TRUE(leftovers(tmp).empty());
}

TEST_F(Szdd, PlainFilesCopyUnchanged) {
    Bytes nearly{'S', 'Z', 'D', 'D', 0x88, 0xf0, 0x27, 0x34, 1, 2, 3};   // one signature byte off
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}}, {"short", {'S', 'Z'}}, {"nearly SZDD", nearly}, {"noise", noise(3000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(tmp.file("README.TXT"), c.data);
        std::string why;
        ASSERT_TRUE(kmx::setup::install_file(tmp.file("README.TXT"), tmp.file("OUT.TXT"), 0755, &why)) << why;
        EXPECT_TRUE(read_all(tmp.file("OUT.TXT")) == c.data);
        struct stat st {};
        ASSERT_EQ(stat(tmp.file("OUT.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
}

TEST_F(Szdd, DamagedFilesAreReportedAndInstallNothing) {
    const Bytes good = compress(tmp, noise(20000));
    // Keeps the fixed offsets below inside the data, and puts the half-way cut well past the
    // 14-byte header.
    ASSERT_GT(good.size(), 1000u);
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        const char* reason;
    } cases[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 10), "SZDD header cut short (10 of 14 bytes)"},
        {"unknown mode", with(8, 'B'), "unknown compression mode"},
        {"data cut in half", Bytes(good.begin(), good.begin() + long(good.size() / 2)), "compressed data cut short"},
        {"data cut after the header", Bytes(good.begin(), good.begin() + 14), "compressed data cut short: 0 of 20000"},
        {"length too large", with(12, 1), "compressed data cut short: 20000 of 85536 bytes"},
        {"length too small", with(11, 0), "runs past the stated length of 32 bytes"},
    };
    const Bytes installed{'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        std::string why;
        EXPECT_FALSE(kmx::setup::expand_memory(c.data.data(), c.data.size(), &out, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;

        write_all(tmp.file("BAD.KM_"), c.data);
        write_all(tmp.file("BAD.KMX"), installed);
        // Drops the text from expand_memory, so the prefix checked below can only come from
        // install_file.
        why.clear();
        EXPECT_FALSE(kmx::setup::install_file(tmp.file("BAD.KM_"), tmp.file("BAD.KMX"), 0644, &why));
        // rfind with position 0 matches only at the very start: the message must open with the
        // source's path.
        EXPECT_EQ(why.rfind(tmp.file("BAD.KM_") + ": ", 0), 0u) << why;
        EXPECT_TRUE(read_all(tmp.file("BAD.KMX")) == installed);
    }
    EXPECT_TRUE(leftovers(tmp).empty());
}

TEST_F(Szdd, EveryTruncationIsReported) {
    Bytes text;
    // The literal has 14 characters, so i % 14 never reaches its terminator. Every 31st byte is
    // raised by one, which breaks up the repeats.
    for (int i = 0; i < 300; i++) text.push_back(uint8_t("abcab cabbage "[i % 14] + (i % 31 == 0)));
    const Bytes packed = compress(tmp, text);
    // Runs to one byte less than the whole, so losing just the last byte must be reported too.
    for (size_t n = 0; n < packed.size(); n++) {
        SCOPED_TRACE(n);
        Bytes out;
        std::string why;
        // The signature takes 8 bytes, so a shorter piece cannot be told from a plain file and
        // succeeds. From 8 to 13 the header is incomplete, from 14 on the data.
        if (n < 8) {
            EXPECT_TRUE(kmx::setup::expand_memory(packed.data(), n, &out, &why));   // no signature: plain
        } else {
            EXPECT_FALSE(kmx::setup::expand_memory(packed.data(), n, &out, &why));
            EXPECT_NE(why.find("cut short"), std::string::npos) << why;
        }
    }
}

TEST_F(Szdd, MissingSourceLeavesTheInstalledFile) {
    write_all(tmp.file("kalmirax"), {'o', 'l', 'd'});
    std::string why;
    EXPECT_FALSE(kmx::setup::install_file(tmp.file("kalmira_"), tmp.file("kalmirax"), 0755, &why));
    EXPECT_EQ(why, "cannot open " + tmp.file("kalmira_") + ": No such file or directory");
    // The parentheses around Bytes keep the preprocessor from splitting the macro argument at the
    // commas in the braces.
    EXPECT_TRUE(read_all(tmp.file("kalmirax")) == (Bytes{'o', 'l', 'd'}));
    // And a destination directory that does not exist is reported too.
    write_all(tmp.file("A.TXT"), {'x'});
    // why still holds the first failure's message, so the exact comparison below also requires
    // that it is replaced, not added to.
    EXPECT_FALSE(kmx::setup::install_file(tmp.file("A.TXT"), tmp.file("none/A.TXT"), 0644, &why));
    EXPECT_EQ(why, "cannot write " + tmp.file("none/A.TXT") + ": No such file or directory");
}

}  // namespace
