// The INI calls: the private-profile semantics and atomic writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include <climits>
#include <filesystem>

#include "io/scan.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace kmx::plat {
namespace {

using test::slurp;
using test::spit;

// Each test gets its own temporary directory. The path in ini is only a name at first: no file
// exists there until a test writes one.
class Ini : public ::testing::Test {
protected:
    void SetUp() override { ini = dir.file("KALMIRAX.INI"); }
    test::TempDir dir;
    std::string ini;
};

TEST_F(Ini, ReadsCaseInsensitivelyWithDefaults) {
    spit(ini,
         "; a comment = not a key\r\n"
         "[Global]\r\n"
         "NoOfEntries = 3 \r\n"
         "Speed=0x1F\r\n"
         "[ENTRIES]\r\n"
         "EntryFN000=  \"/home/u/My Scenes/a.kmx\"  \r\n"
         "entryfn000=second copy is never read\r\n"
         "Empty=\r\n"
         "[Misc]\r\n"
         "Normal=0\r\n");
    // The blank after the 3 is dropped, and section and key names match in any letter case.
    EXPECT_EQ(ini_get_int(ini, "global", "noofentries", 1), 3);
    EXPECT_EQ(ini_get_int(ini, "GLOBAL", "SPEED", 10), 31);
    // Of two keys that differ only in case the first wins. The blanks around the value and its
    // enclosing quotes are removed, while the blank inside the path stays.
    EXPECT_EQ(ini_get_string(ini, "Entries", "EntryFN000", ""), "/home/u/My Scenes/a.kmx");
    EXPECT_EQ(ini_get_int(ini, "misc", "Normal", 1), 0);
    // Missing key, missing section, empty value, missing file.
    EXPECT_EQ(ini_get_int(ini, "Global", "Sequence", 7), 7);
    EXPECT_EQ(ini_get_string(ini, "Nowhere", "Speed", "dflt"), "dflt");
    // A key that is present but empty differs by type: as an integer it yields the default, as a
    // string it yields "" and not the default.
    EXPECT_EQ(ini_get_int(ini, "Entries", "Empty", 5), 5);
    EXPECT_EQ(ini_get_string(ini, "Entries", "Empty", "dflt"), "");
    EXPECT_EQ(ini_get_string(dir.file("none.ini"), "Misc", "Normal", "d"), "d");
    // A comment line is no key.
    EXPECT_EQ(ini_get_string(ini, "Global", "; a comment", "d"), "d");
}

// The value is 11 characters long, so a capacity of 12 returns it whole and 11 loses the last
// character. Capacities 0 and 1 leave no room for text and both give "".
TEST_F(Ini, CapacityCountsTheTerminator) {
    spit(ini, "[Misc]\nMapsDirectory=/abcdefghij\n");
    struct Case {
        size_t capacity;
        const char* want;
    } cases[] = {{0, ""}, {1, ""}, {2, "/"}, {11, "/abcdefghi"}, {12, "/abcdefghij"}, {kNoLimit, "/abcdefghij"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        EXPECT_EQ(ini_get_string(ini, "Misc", "MapsDirectory", "", c.capacity), c.want);
    }
    // The default is cut the same way.
    EXPECT_EQ(ini_get_string(ini, "Misc", "Other", "12345", 4), "123");
}

// The base follows the prefix: 0x is hexadecimal, so "-0x10" is -16, and a leading 0 is octal, so
// "017" is 15. Parsing stops at the first character that does not fit, as "42abc" gives 42, and
// numbers too large for an int are held at INT_MAX or INT_MIN.
TEST(IniParse, PercentIConversion) {
    struct Case {
        const char* text;
        int want;
        bool digits;
    } cases[] = {
        {"12", 12, true},           {"  -5,3", -5, true},   {"+7", 7, true},
        {"0x1f", 31, true},         {"0X10", 16, true},     {"-0x10", -16, true},
        {"017", 15, true},          {"08", 0, true},        {"1,08", 1, true},
        {"42abc", 42, true},        {"abc", 0, false},      {"", 0, false},
        {"99999999999", INT_MAX, true}, {"-99999999999", INT_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected flag, so a call that failed to set it would be
        // noticed.
        bool ok = !c.digits;
        const char* end = nullptr;
        EXPECT_EQ(io::parse_int_i(c.text, &end, &ok), c.want);
        EXPECT_EQ(ok, c.digits);
    }
    const char* end = nullptr;
    // The flag argument is optional. The end pointer shows a caller where to continue in a list of
    // numbers.
    io::parse_int_i("08,5", &end);
    EXPECT_STREQ(end, "8,5");  // "%i" reads "0" as octal and stops at the 8
}

TEST_F(Ini, WritesKeepEverythingElse) {
    spit(ini, "; settings\r\n[Global]\r\nSpeed=10\r\n\r\n[Misc]\r\nNormal=1\r\n");
    // The key is found in any letter case and its line is rewritten with the caller's spelling, so
    // "Speed" becomes "speed", while the heading stays "[Global]".
    ASSERT_TRUE(ini_write_string(ini, "GLOBAL", "speed", "18"));
    // A new key goes after the last key of its section and before the blank line that separates it
    // from [Misc]; a new section, as in the next call, goes at the end of the file. Both take over
    // the file's \r\n line ends.
    ASSERT_TRUE(ini_write_string(ini, "Global", "Sequence", "1"));
    ASSERT_TRUE(ini_write_string(ini, "Entries", "EntryFN000", "/a b/c.kmx"));
    EXPECT_EQ(slurp(ini),
              "; settings\r\n[Global]\r\nspeed=18\r\nSequence=1\r\n\r\n[Misc]\r\nNormal=1\r\n"
              "[Entries]\r\nEntryFN000=/a b/c.kmx\r\n");
    ASSERT_TRUE(ini_write_int(ini, "Misc", "Normal", -3));
    EXPECT_EQ(ini_get_int(ini, "Misc", "Normal", 1), -3);
    ASSERT_TRUE(ini_delete_key(ini, "global", "SEQUENCE"));
    EXPECT_EQ(ini_get_int(ini, "Global", "Sequence", 9), 9);
    // Removes the heading together with its keys. The comment at the top and the blank line
    // between the other sections remain.
    ASSERT_TRUE(ini_delete_section(ini, "entries"));
    EXPECT_EQ(slurp(ini), "; settings\r\n[Global]\r\nspeed=18\r\n\r\n[Misc]\r\nNormal=-3\r\n");
    // A value that would start a new line is refused and changes nothing.
    EXPECT_FALSE(ini_write_string(ini, "Misc", "Normal", "1\n[Global]\nSpeed=1000"));
    EXPECT_EQ(ini_get_int(ini, "Misc", "Normal", 1), -3);
}

TEST_F(Ini, WriteAllSetsEveryKeyOrNone) {
    spit(ini, "[Misc]\nNormal=0\n");
    // "misc" finds the existing [Misc], so X joins Normal there, while the missing [Global] is
    // added at the end.
    ASSERT_TRUE(ini_write_all(ini, {{"Misc", "Normal", "1"}, {"Global", "Speed", "10"}, {"misc", "X", "2"}}));
    EXPECT_EQ(slurp(ini), "[Misc]\nNormal=1\nX=2\n[Global]\nSpeed=10\n");
    // One value refused: the keys before it are not written either.
    EXPECT_FALSE(ini_write_all(ini, {{"Misc", "Normal", "0"}, {"Misc", "InstallDirectory", "/a\nb"}}));
    EXPECT_EQ(slurp(ini), "[Misc]\nNormal=1\nX=2\n[Global]\nSpeed=10\n");
}

TEST_F(Ini, FirstWriteCreatesTheDirectory) {
    // Neither a nor a/b exists yet. With no earlier text to follow, the new file gets plain \n
    // line ends.
    std::string deep = dir.file("a/b/KALMIRAX.INI");
    ASSERT_TRUE(ini_write_string(deep, "Global", "Speed", "10"));
    EXPECT_EQ(slurp(deep), "[Global]\nSpeed=10\n");
}

TEST_F(Ini, FailedWriteLeavesTheOldFile) {
    const std::string old = "[Global]\nSpeed=10\n";
    spit(ini, old);
    // The file-size limit makes the write of the temporary file fail, even as root.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error, which is the case under test.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The old text is 18 bytes and fits within 64; the 200-character value does not. Only the soft
    // limit is lowered, so the saved one can be set again below.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool wrote = ini_write_string(ini, "Entries", "EntryFN000", std::string(200, 'x'));
    // The limit and the signal handling are restored before the checks, since the limit applies to
    // every file this process writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(slurp(ini), old);
    // Just the INI itself may remain in the directory.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "the temporary file was left behind";
}

// A UTF-8 byte-order mark (as some editors save) neither hides the first
// section nor makes a save write that section a second time; it stays.
TEST_F(Ini, ByteOrderMarkIsSkippedAndKept) {
    spit(ini, "\xEF\xBB\xBF[Misc]\nMapsDirectory=/home/u/maps\n[Global]\nSpeed=12\n");
    EXPECT_EQ(ini_get_string(ini, "Misc", "MapsDirectory", "d"), "/home/u/maps");
    // The snapshot reader must cope with the mark as well as the single-key calls do.
    EXPECT_EQ(IniSnapshot(ini).get_int("Global", "Speed", 0), 12);
    // Normal has to land in the existing [Misc]. If the mark were taken as part of the heading,
    // the section would not be found and a second one would be added.
    ASSERT_TRUE(ini_write_all(ini, {{"Misc", "MapsDirectory", "/x"}, {"Misc", "Normal", "1"}}));
    EXPECT_EQ(slurp(ini), "\xEF\xBB\xBF[Misc]\nMapsDirectory=/x\nNormal=1\n[Global]\nSpeed=12\n");
}

// What is there but cannot be read is named once on stderr, reads as the
// defaults, never blocks (a FIFO without a writer) and is never replaced.
TEST_F(Ini, UnreadableFilesAreNamedAndKept) {
    const std::string fifo = dir.file("fifo.ini"), folder = dir.file("folder.ini"), loop = dir.file("loop.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directory(folder);
    // The link names itself, so following it cannot reach a file.
    std::filesystem::create_symlink("loop.ini", loop);
    struct Case {
        std::string path, says;
    };
    for (const Case& c : {Case{fifo, "a FIFO"}, Case{folder, "a folder"}, Case{loop, "loop"}}) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ini_get_int(c.path, "Global", "Speed", 10), 10);
        EXPECT_EQ(ini_get_int(c.path, "Global", "Sequence", 0), 0);
        // The write has to be refused too, since replacing the path with a new file would destroy
        // what is there.
        EXPECT_FALSE(ini_write_int(c.path, "Global", "Speed", 5));
        std::string err = ::testing::internal::GetCapturedStderr();
        // Two reads and one write touched the path, yet they produce a single line between them.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.path + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // The reason stays available to the caller even though stderr is not written again.
        EXPECT_NE(ini_last_error().find(c.says), std::string::npos) << ini_last_error();
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// A symlinked INI stays a link; the file it names gets the new text.
TEST_F(Ini, SymlinkedIniStaysALink) {
    std::filesystem::create_directory(dir.file("dotfiles"));
    spit(dir.file("dotfiles/k.ini"), "[Global]\nSpeed=10\n");
    // The link's target is relative, so it is resolved from the folder that holds the link, not
    // from the working directory.
    std::filesystem::create_symlink("dotfiles/k.ini", ini);
    ASSERT_TRUE(ini_write_int(ini, "Global", "Speed", 12));
    // Renaming a temporary file over the link would have left a regular file here and the old text
    // in dotfiles.
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(slurp(dir.file("dotfiles/k.ini")), "[Global]\nSpeed=12\n");
}

TEST_F(Ini, NameWithoutDirectoryLivesInTheWindowsDirectory) {
    setenv("KALMIRAX_WINDIR", dir.path().c_str(), 1);
    ASSERT_TRUE(ini_write_int("KALMIRAX.INI", "Global", "Speed", 12));
    // Reading through the full path shows that the bare name led to the same file.
    EXPECT_EQ(ini_get_int(ini, "Global", "Speed", 0), 12);
    EXPECT_EQ(ini_path("KALMIRAX.INI"), ini);
    unsetenv("KALMIRAX_WINDIR");
}

// KALMIRAX_WINDIR comes first and loses its trailing slash, then XDG_CONFIG_HOME, then HOME. An
// empty variable counts as unset, and a relative XDG_CONFIG_HOME or HOME is passed over, so "h"
// alone gives "".
TEST(Paths, WindowsDirectoryRule) {
    struct Case {
        const char* windir;
        const char* xdg;
        const char* home;
        const char* want;
    } cases[] = {
        {"/w/", "/x", "/h", "/w"},
        {nullptr, "/x", "/h", "/x/kalmirax"},
        {"", "", "/h", "/h/.config/kalmirax"},
        {nullptr, nullptr, "/h", "/h/.config/kalmirax"},
        {nullptr, "relative", "/h", "/h/.config/kalmirax"},
        {nullptr, nullptr, nullptr, ""},
        {nullptr, "", "h", ""},
    };
    // A null value removes the variable and "" sets it empty, so the table can test the two states
    // apart.
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    // Copied into a string because the loop changes HOME, after which the pointer from getenv may
    // no longer be valid.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    for (const Case& c : cases) {
        set("KALMIRAX_WINDIR", c.windir);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(windows_directory(), c.want);
    }
    unsetenv("KALMIRAX_WINDIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
}

// The separator itself is dropped too, so "/kalmirax" gives "" and not "/", the same result as a
// name with no separator.
TEST(Paths, CutAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {{"/opt/kalmirax/kalmirax", "/opt/kalmirax"},
                 {"C:\\KALMIRAX\\KALMIRAX.EXE", "C:\\KALMIRAX"},
                 {"a\\b/c", "a\\b"},
                 {"kalmirax", ""},
                 {"/kalmirax", ""}};
    for (const Case& c : cases) EXPECT_EQ(cut_at_last_separator(c.path), c.want) << c.path;
    // /proc/self/exe is the kernel's link to the running program, which gives an independent
    // answer to compare program_file with.
    EXPECT_EQ(cut_at_last_separator(program_file()),
              std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace kmx::plat
