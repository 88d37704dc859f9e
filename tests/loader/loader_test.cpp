// The loader: command-line mapping, the INI lookup and the start of kalmirax,
// recorded headless and run for real against a stand-in that records its
// argument vector.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "loader/loader.h"
#include "platform/backend.h"
#include "platform/ini.h"
#include "platform/testing.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using kmx::test::TempDir;
namespace plat = kmx::plat;

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KALMIRAX_WINDIR", tmp.path().c_str(), 1);
        ASSERT_TRUE(plat::start(plat::Backend::Headless));
    }
    void TearDown() override {
        plat::shutdown();
        unsetenv("KALMIRAX_WINDIR");
    }
    TempDir tmp;
};

TEST_F(Loader, MapsCommandLinesToRunOrConfigure) {
    ASSERT_TRUE(plat::ini_write_string("KALMIRAX.INI", "Misc", "InstallDirectory", "/opt/kal"));
    struct Case {
        const char* cmdline;
        const char* mode;
    } cases[] = {
        {"/s", "/S"}, {"-s", "/S"}, {"/S", "/S"}, {"-S", "/S"},
        {"/c", "/C"}, {"-C", "/C"}, {"", "/C"}, {"/p 1234", "/C"},
        {"/s ", "/C"}, {" /s", "/C"}, {"/save", "/C"}, {"s", "/C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("command line \"") + c.cmdline + "\"");
        size_t before = plat::testing::spawns().size();
        EXPECT_EQ(kmx::loader::loader_main(c.cmdline), 0);
        ASSERT_EQ(plat::testing::spawns().size(), before + 1);
        const auto& s = plat::testing::spawns().back();
        EXPECT_EQ(s.program, "/opt/kal/kalmirax");
        EXPECT_EQ(s.argv, (std::vector<std::string>{"/opt/kal/kalmirax", c.mode}));
    }
}

TEST_F(Loader, InstallDirectoryForms) {
    const std::string d126(126, 'd'), d300(300, 'd');
    struct Case {
        const char* name;
        bool write;
        std::string dir;
        std::string program;
    } cases[] = {
        {"spaces and ;", true, "/home/a b/x;y z", "/home/a b/x;y z/kalmirax"},
        // 127 characters would overrun a 128-character command buffer; a
        // real path may be longer still and is used whole.
        {"127 characters", true, "/" + d126, "/" + d126 + "/kalmirax"},
        {"300 characters", true, "/" + d300, "/" + d300 + "/kalmirax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(tmp.file("KALMIRAX.INI"));
        if (c.write) {
            ASSERT_TRUE(plat::ini_write_string("KALMIRAX.INI", "Misc", "InstallDirectory", c.dir));
        }
        EXPECT_EQ(kmx::loader::loader_main("/s"), 0);
        ASSERT_FALSE(plat::testing::spawns().empty());
        EXPECT_EQ(plat::testing::spawns().back().program, c.program);
        EXPECT_EQ(plat::testing::spawns().back().argv.at(1), "/S");
    }
}

// No INI, no key or an empty one: nothing is started, and the line says
// that Kalmirax is not installed and how to install it.
TEST_F(Loader, NotInstalledSaysHowToInstall) {
    for (bool write : {false, true}) {
        SCOPED_TRACE(write);
        std::filesystem::remove(tmp.file("KALMIRAX.INI"));
        if (write) ASSERT_TRUE(plat::ini_write_string("KALMIRAX.INI", "Misc", "InstallDirectory", ""));
        const size_t before = plat::testing::spawns().size();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(kmx::loader::loader_main("/s"), 1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(plat::testing::spawns().size(), before);
        EXPECT_NE(err.find("Kalmirax is not installed"), std::string::npos) << err;
        EXPECT_NE(err.find("kalmirax-setup"), std::string::npos) << err;
        EXPECT_NE(err.find(tmp.file("KALMIRAX.INI")), std::string::npos) << err;
    }
}

// The programs themselves, with no folder for the INI at all: each refuses
// with one line instead of using a folder under the working directory.
TEST(Programs, RefuseWithoutAFolderForTheIni) {
    kmx::test::TempDir cwd;
    for (const char* program : {"kalmirax", "kalmirax-loader", "kalmirax-setup"}) {
        SCOPED_TRACE(program);
        kmx::test::RunOptions o;
        o.cwd = cwd.path();
        o.env = {"HOME", "XDG_CONFIG_HOME", "KALMIRAX_WINDIR", "DISPLAY"};
        kmx::test::Run r = kmx::test::run_program(kmx::test::program_path(program), {"/S"}, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(kmx::test::count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("no folder for KALMIRAX.INI: set HOME"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    }
}

TEST_F(Loader, FailedStartExitsNonZero) {
    plat::testing::set_spawn_result(false);
    EXPECT_EQ(kmx::loader::loader_main("/s"), 1);
}

// The real program, started the way the desktop starts it, with a stand-in
// kalmirax that writes down what it received.
class LoaderProgram : public ::testing::Test {
protected:
    void SetUp() override {
        loader = std::string(KMX_BINARY_DIR) + "/kalmirax-loader";
        if (!std::filesystem::exists(loader)) GTEST_SKIP() << "kalmirax-loader not built";
    }
    // Installs the stand-in in dir; it writes its argv, one per line, to record.
    void install_standin(const std::string& dir) {
        std::filesystem::create_directories(dir);
        std::ofstream f(dir + "/kalmirax");
        f << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$KMX_RECORD\"\n";
        f.close();
        chmod((dir + "/kalmirax").c_str(), 0755);
    }
    // Runs the loader and waits until the stand-in has written its record.
    std::string run(const std::vector<std::string>& args, int* rc) {
        std::vector<std::string> argv{loader};
        argv.insert(argv.end(), args.begin(), args.end());
        setenv("KALMIRAX_WINDIR", tmp.path().c_str(), 1);
        setenv("KMX_RECORD", record().c_str(), 1);
        *rc = plat::run_program(loader, argv);
        unsetenv("KALMIRAX_WINDIR");
        unsetenv("KMX_RECORD");
        if (*rc != 0) return "";
        for (int i = 0; i < 500 && !std::filesystem::exists(record()); i++) usleep(10000);
        usleep(20000);
        std::ifstream in(record());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string record() const { return tmp.file("record"); }
    TempDir tmp;
    std::string loader;
};

TEST_F(LoaderProgram, StartsTheInstalledProgramWithItsMode) {
    // Spaces, ";" and shell syntax in the directory are only a path.
    const std::string dir = tmp.file("my saver; touch PWNED $(touch PWNED2)");
    install_standin(dir);
    ASSERT_TRUE(plat::ini_write_string(tmp.file("KALMIRAX.INI"), "Misc", "InstallDirectory", dir));
    struct Case {
        std::vector<std::string> args;
        const char* mode;
    } cases[] = {{{"/s"}, "/S"}, {{"/p", "1234"}, "/C"}, {{}, "/C"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::filesystem::remove(record());
        int rc = -1;
        EXPECT_EQ(run(c.args, &rc), dir + "/kalmirax\n" + c.mode + "\n");
        EXPECT_EQ(rc, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("PWNED")));
    EXPECT_FALSE(std::filesystem::exists("PWNED2"));
}

TEST_F(LoaderProgram, NothingToStartExitsNonZero) {
    ASSERT_TRUE(plat::ini_write_string(tmp.file("KALMIRAX.INI"), "Misc", "InstallDirectory", tmp.file("none")));
    int rc = 0;
    run({"/s"}, &rc);
    EXPECT_NE(rc, 0);
}

}  // namespace

// Every program answers --help and --version on standard output with status
// 0, before it needs anything else (no home, no display); so does every kmx
// command.
TEST(Programs, AnswerHelpAndVersion) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* version;
    } cases[] = {
        {"kalmirax", {}, "kalmirax "},
        {"kalmirax-loader", {}, "kalmirax-loader "},
        {"kalmirax-setup", {}, "kalmirax-setup "},
        {"kmx", {}, "kmx "},
        {"kmx", {"render"}, "kmx "},
        {"kmx", {"build"}, "kmx "},
        {"kmx", {"info"}, "kmx "},
    };
    for (const Case& c : cases) {
        for (const char* ask : {"--help", "--version"}) {
            std::vector<std::string> args = c.args;
            args.push_back(ask);
            SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0] + " ") + ask);
            kmx::test::RunOptions o;
            o.env = {"HOME", "XDG_CONFIG_HOME", "KALMIRAX_WINDIR", "DISPLAY"};
            kmx::test::Run r = kmx::test::run_program(kmx::test::program_path(c.program), args, o);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (std::string(ask) == "--version") EXPECT_EQ(r.out, std::string(c.version) + KMX_VERSION "\n");
            else EXPECT_NE(r.out.find("usage: "), std::string::npos) << r.out;
        }
    }
}

