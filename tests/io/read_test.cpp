// The one whole-file reader: what it reads, what it refuses and the words
// it gives, with the limit lowered so a few bytes stand for a huge file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "io/read.h"
#include "support/tempdir.h"

namespace kmx::io {
namespace {

bool put(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

TEST(ReadFile, ReadsRegularFilesWholeUpToTheLimit) {
    test::TempDir dir;
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    ASSERT_TRUE(put(dir.file("big"), bytes));
    ASSERT_TRUE(put(dir.file("empty"), ""));

    std::vector<uint8_t> data{1, 2, 3};
    ReadError err;
    ASSERT_TRUE(read_file(dir.file("big"), &data, &err, bytes.size())) << err.reason;
    EXPECT_EQ(std::string(data.begin(), data.end()), bytes);
    EXPECT_EQ(err.fault, ReadFault::none);
    std::string text = "left over";
    ASSERT_TRUE(read_file(dir.file("empty"), &text, &err));
    EXPECT_EQ(text, "");
    // /proc files say they are empty and are not: read to the end all the same.
    ASSERT_TRUE(read_file("/proc/self/status", &text, &err)) << err.reason;
    EXPECT_NE(text.find("Name:"), std::string::npos);
}

TEST(ReadFile, RefusesWithAFaultAndAReason) {
    test::TempDir dir;
    ASSERT_TRUE(put(dir.file("nine"), "123456789"));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
        uint64_t limit;
        ReadFault fault;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", dir.file("none"), kMaxFileBytes, ReadFault::missing, "No such file or directory"},
        {"a file on the way", dir.file("nine/x"), kMaxFileBytes, ReadFault::missing, "Not a directory"},
        {"folder", dir.path(), kMaxFileBytes, ReadFault::folder, "Is a directory"},
        {"FIFO", dir.file("pipe"), kMaxFileBytes, ReadFault::not_regular, "not a regular file"},
        {"device", "/dev/zero", kMaxFileBytes, ReadFault::not_regular, "not a regular file"},
        {"one byte over", dir.file("nine"), 8, ReadFault::too_large, "file too large (9 bytes; at most 8 bytes are read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing here may wait: a FIFO nobody writes to is refused at once.
        auto run = std::async(std::launch::async, [&] {
            std::vector<uint8_t> data{1};
            ReadError err;
            bool ok = read_file(c.path, &data, &err, c.limit);
            return std::make_tuple(ok, data.empty(), err);
        });
        ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        auto [ok, empty, err] = run.get();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(empty);
        EXPECT_EQ(err.fault, c.fault);
        EXPECT_EQ(err.reason, c.reason);
    }
    std::string text;
    EXPECT_TRUE(read_file(dir.file("nine"), &text, nullptr, 9));
    EXPECT_EQ(text, "123456789");

    if (geteuid() != 0) {   // root opens anything
        ASSERT_EQ(chmod(dir.file("nine").c_str(), 0), 0);
        ReadError err;
        EXPECT_FALSE(read_file(dir.file("nine"), &text, &err));
        EXPECT_EQ(err.fault, ReadFault::open);
        EXPECT_EQ(err.reason, "Permission denied");
    }
}

}  // namespace
}  // namespace kmx::io
