// kalmirax as one user's XScreenSaver hack: the programs list of
// ~/.xscreensaver gains "kalmirax --root" once, with every other byte kept,
// and ~/.local/bin gets its link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "setup/hack.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace kmx::setup {
namespace {

using test::slurp;

// As the daemon's settings program (6.06) writes the file, cut short.
const char kWritten[] =
    "# XScreenSaver Preferences File\n"
    "timeout:\t0:11:00\n"
    "mode:\t\tone\n"
    "selected:\t2\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\t\t\t\tmarbling --root\t\t\t\t    \\n\\\n"
    "\n"
    "\n"
    "pointerHysteresis:  10\n";

TEST(HackLine, AddedAtTheEndOfTheSettingsProgramsLayoutOnce) {
    std::string out;
    ASSERT_EQ(add_hack_line(kWritten, &out), HackList::Added);
    std::string want = kWritten;
    const std::string before = "\t\t\t\tmarbling --root\t\t\t\t    \\n\\\n";
    want.insert(want.find(before) + before.size(), "\t\t\t\tkalmirax --root\t\t\t\t    \\n\\\n");
    EXPECT_EQ(out, want);
    std::string again;
    EXPECT_EQ(add_hack_line(out, &again), HackList::AlreadyThere);
    EXPECT_EQ(again, out);
}

TEST(HackLine, OtherLayouts) {
    struct Case {
        const char* text;
        HackList result;
        const char* want;           // nullptr: unchanged
    } cases[] = {
        // Already there: disabled, with a visual, by a full path, with -root.
        {"programs: \\\n- GL: kalmirax --root \\n\\\n\n", HackList::AlreadyThere, nullptr},
        {"programs: /usr/bin/kalmirax -root\n", HackList::AlreadyThere, nullptr},
        {"*programs:\tdefault: kalmirax\n", HackList::AlreadyThere, nullptr},
        // A name that only begins the same is another program.
        {"programs: kalmiraxx --root\n", HackList::Added,
         "programs: kalmiraxx --root \\n\\\n\t\t\t\tkalmirax --root\t\t\t\t    \\n\n"},
        // The last entry's line already ends in "\n"; the file has no final newline.
        {"a: 1\nprograms: maze --root \\n", HackList::Added,
         "a: 1\nprograms: maze --root \\n\\\n\t\t\t\tkalmirax --root\t\t\t\t    \\n"},
        // An empty list.
        {"programs:\nb: 2\n", HackList::Added, "programs:\t\\\n\t\t\t\tkalmirax --root\t\t\t\t    \\n\nb: 2\n"},
        // The file ends inside the list.
        {"programs: \\\n  maze --root \\n\\", HackList::Added,
         "programs: \\\n  maze --root \\n\\\n\t\t\t\tkalmirax --root\t\t\t\t    \\n"},
        // No list of its own: the daemon's default list is in use.
        {"timeout: 0:10:00\n# programs: kalmirax\n", HackList::NoList, nullptr},
        {"", HackList::NoList, nullptr},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(add_hack_line(c.text, &out), c.result) << c.text;
        EXPECT_EQ(out, c.want ? c.want : c.text) << c.text;
    }
}

TEST(HackFiles, XscreensaverFileReplacedWholeKeepingModeAndLink) {
    test::TempDir home;
    // No file: nothing is made.
    StepResult none = offer_to_xscreensaver(home.path());
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.said, "");
    EXPECT_FALSE(std::filesystem::exists(home.file(".xscreensaver")));

    // The user's file behind a link (dotfiles kept elsewhere), mode 0600.
    std::filesystem::create_directory(home.file("dotfiles"));
    const std::string real = home.file("dotfiles/xscreensaver");
    std::ofstream(real, std::ios::binary) << kWritten;
    chmod(real.c_str(), 0600);
    std::filesystem::create_symlink(real, home.file(".xscreensaver"));
    StepResult r = offer_to_xscreensaver(home.path());
    EXPECT_TRUE(r.ok) << r.said;
    EXPECT_NE(r.said.find("Added \"kalmirax --root\""), std::string::npos) << r.said;
    EXPECT_TRUE(std::filesystem::is_symlink(home.file(".xscreensaver")));
    std::string added;
    add_hack_line(kWritten, &added);
    EXPECT_EQ(slurp(real), added);
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Once only.
    r = offer_to_xscreensaver(home.path());
    EXPECT_TRUE(r.ok);
    EXPECT_NE(r.said.find("already lists kalmirax"), std::string::npos) << r.said;
    EXPECT_EQ(slurp(real), added);
}

TEST(HackFiles, LocalBinLinkMadeReplacedButAFileOfTheUsersKept) {
    test::TempDir home;
    StepResult r = link_into_local_bin(home.path(), "/opt/a/kalmirax");
    EXPECT_TRUE(r.ok) << r.said;
    const std::string link = home.file(".local/bin/kalmirax");
    EXPECT_EQ(std::filesystem::read_symlink(link), "/opt/a/kalmirax");
    r = link_into_local_bin(home.path(), "/opt/b/kalmirax");    // installed again elsewhere
    EXPECT_TRUE(r.ok) << r.said;
    EXPECT_EQ(std::filesystem::read_symlink(link), "/opt/b/kalmirax");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.file(".local/bin")),
                            std::filesystem::directory_iterator()), 1);   // no temporary left

    std::filesystem::remove(link);
    std::ofstream(link) << "#!/bin/sh\n";
    r = link_into_local_bin(home.path(), "/opt/c/kalmirax");
    EXPECT_TRUE(r.ok);
    EXPECT_NE(r.said.find("left as it is"), std::string::npos) << r.said;
    EXPECT_EQ(slurp(link), "#!/bin/sh\n");

    r = link_into_local_bin("", "/opt/c/kalmirax");
    EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace kmx::setup
