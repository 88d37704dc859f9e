// The atomic whole-file write: what it replaces, what it refuses, and what
// it leaves behind (nothing).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/files.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using kmx::io::write_file_atomic;
using kmx::test::slurp;
using kmx::test::TempDir;

namespace {

// Set-up writes go through the function under test as well. A failed ASSERT_TRUE here returns from
// spit only, so the calling test records the failure and still runs its next lines.
void spit(const std::string& p, const std::string& text) {
    std::string why;
    ASSERT_TRUE(write_file_atomic(p, text, &why)) << why;
}

// Counts the names directly in dir, dot files included, so a hidden temporary would raise the
// count. A subfolder counts as one and is not entered.
int entries(const std::string& dir) {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir)) n += e.path().filename() != "";
    return n;
}

TEST(AtomicWrite, ReplacesAndKeepsTheUsersOwnTmp) {
    TempDir d;
    const std::string p = d.file("out.kmx");
    spit(p + ".tmp", "mine");
    spit(p, "old");
    // 0640 differs from 0600 and 0644, the usual modes of a freshly made file, so the check below
    // can tell a kept mode from a new one.
    chmod(p.c_str(), 0640);
    spit(p, "new");
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(slurp(p + ".tmp"), "mine");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);   // an existing file keeps its mode
    EXPECT_EQ(entries(d.path()), 2);        // no temporary left
}

// A link (through a chain) stays a link; the file it names gets the bytes,
// also when that file does not exist yet.
TEST(AtomicWrite, SymlinksStayLinks) {
    TempDir d;
    fs::create_directory(d.file("real"));
    spit(d.file("real/KALMIRAX.INI"), "old");
    // A relative target is resolved from the folder that holds the link. The chain is KALMIRAX.INI
    // to hop to real/KALMIRAX.INI.
    fs::create_symlink("real/KALMIRAX.INI", d.file("hop"));
    fs::create_symlink(d.file("hop"), d.file("KALMIRAX.INI"));
    spit(d.file("KALMIRAX.INI"), "new");
    EXPECT_TRUE(fs::is_symlink(d.file("KALMIRAX.INI")));
    EXPECT_TRUE(fs::is_symlink(d.file("hop")));
    EXPECT_EQ(slurp(d.file("real/KALMIRAX.INI")), "new");
    fs::create_symlink("real/absent.bmp", d.file("dangling"));
    spit(d.file("dangling"), "made");
    EXPECT_TRUE(fs::is_symlink(d.file("dangling")));
    EXPECT_EQ(slurp(d.file("real/absent.bmp")), "made");
    // The two are KALMIRAX.INI and absent.bmp; a temporary left beside the link's target would
    // make three.
    EXPECT_EQ(entries(d.file("real")), 2);
}

TEST(AtomicWrite, RefusesWhatIsNoRegularFile) {
    TempDir d;
    ASSERT_EQ(mkfifo(d.file("fifo").c_str(), 0644), 0);
    fs::create_directory(d.file("folder"));
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string sp = d.file("sock");
    // strcpy below checks no bounds, so the path and its final NUL must fit in sun_path.
    ASSERT_LT(sp.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, sp.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Each link names the other, so following them never reaches a file.
    fs::create_symlink("loop2", d.file("loop1"));
    fs::create_symlink("loop1", d.file("loop2"));
    fs::create_symlink("fifo", d.file("tofifo"));
    struct Case {
        std::string path, says;
    };
    for (const Case& c : {Case{d.file("fifo"), "a FIFO"}, Case{d.file("folder"), "a folder"},
                          Case{sp, "a socket"}, Case{"/dev/null", "a device"},
                          Case{d.file("tofifo"), "a FIFO"}, Case{d.file("loop1"), "symbolic links"}}) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_FALSE(write_file_atomic(c.path, std::string("x"), &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
    // Closing the descriptor does not remove the socket's name, so it still counts below: fifo,
    // folder, sock, loop1, loop2 and tofifo make six.
    close(sock);
    EXPECT_TRUE(fs::is_fifo(d.file("fifo")));
    EXPECT_TRUE(fs::is_directory(d.file("folder")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(entries(d.path()), 6);        // nothing added
}

// A temporary whose writer was killed (its lock is free) goes with the next
// write; one whose writer lives (locked) stays.
TEST(AtomicWrite, NextWriteRemovesKilledWritersTemporaries) {
    TempDir d;
    const std::string p = d.file("KALMIRAX.INI");
    spit(p, "one");
    spit(d.file(".KALMIRAX.INI.kmx-dead00"), "left by a kill -9");
    spit(d.file(".KALMIRAX.INI.kmx-alive0"), "being written");
    // Nobody locks this one either; it differs in having more than six characters after ".kmx-",
    // and it must stay.
    spit(d.file(".KALMIRAX.INI.kmx-longer-name"), "not ours");
    // An flock lock belongs to the open file description, so a separate open of the same file
    // conflicts with it even within this process. That lets the test play the living writer; fd
    // must stay open until the write is done.
    int fd = open(d.file(".KALMIRAX.INI.kmx-alive0").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    spit(p, "two");
    EXPECT_FALSE(fs::exists(d.file(".KALMIRAX.INI.kmx-dead00")));
    EXPECT_TRUE(fs::exists(d.file(".KALMIRAX.INI.kmx-alive0")));
    EXPECT_TRUE(fs::exists(d.file(".KALMIRAX.INI.kmx-longer-name")));
    close(fd);
    EXPECT_EQ(slurp(p), "two");
}

TEST(AtomicWrite, FailureLeavesTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir d;
    fs::create_directory(d.file("ro"));
    const std::string p = d.file("ro/a.png");
    spit(p, "old");
    // Without write permission on the folder no name can be added or replaced in it, though a.png
    // itself stays writable. The old file therefore has to be written first.
    chmod(d.file("ro").c_str(), 0555);
    std::string why;
    EXPECT_FALSE(write_file_atomic(p, std::string("new"), &why));
    chmod(d.file("ro").c_str(), 0755);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's reason open.
    EXPECT_EQ(why.rfind("cannot write " + p + ": ", 0), 0u) << why;
    EXPECT_EQ(slurp(p), "old");
    EXPECT_EQ(entries(d.file("ro")), 1);
}

}  // namespace
