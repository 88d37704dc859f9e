// The installer's steps with the headless dialogs, and the unattended
// program: the directory dialog loop, the probe, the copy of a distribution
// made with mscompress, the INI of the sample playlist, re-installation.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/backend.h"
#include "platform/dialog_testing.h"
#include "platform/spawn.h"
#include "platform/testing.h"
#include "setup/install.h"
#include "setup/window.h"
#include "support/tempdir.h"

// Runs the installer from start to end and checks both the files it leaves and what it showed the
// user. The Install fixture builds a packed distribution, a home and an INI directory under one
// temporary directory, and points the environment at them. Headless tests queue dialog scripts
// first, in the order the dialogs will open, then start the installer and read the recorded
// dialogs and steps. Others start kalmirax-setup as a child process, which inherits the same
// environment; the last one drives its windows with X tools. Two tests without the fixture check
// window fills and dialog texts as plain data.
extern char** environ;

namespace {

using kmx::test::TempDir;
namespace plat = kmx::plat;
namespace pt = kmx::plat::testing;
namespace setup = kmx::setup;
namespace fs = std::filesystem;

// A file that can't be opened reads as "", so a comparison with expected contents fails on a
// missing file without a separate check.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& s) {
    std::ofstream f(path, std::ios::binary);
    f << s;
}

// What each distribution file holds once expanded.
std::string content(const std::string& name, int version = 1) {
    // Name and version are in each of the 40 lines, so a mixed-up file, an old version or a short
    // copy all compare unequal. "BGROUND.BMP" at version 1 gives 40 lines of 22 bytes, 880 in
    // total.
    std::string s;
    for (int i = 0; i < 40; i++) s += name + " version " + std::to_string(version) + "\n";
    return s;
}

// Paths relative to the target, spelled as installed. The case matters: the mode check tells
// programs from data by the lower-case "kalmirax" prefix. A test also compares the length of this
// list with the number of files found, so a newly installed file must be added here.
const std::vector<std::string> kInstalled = {
    "kalmirax-loader", "kalmirax", "KALMIRAX.HLP", "README.TXT", "MAPS/BGROUND.BMP", "MAPS/MARBLE.BMP",
    "SAMPLES/3D.KMX", "SAMPLES/HEARTFG.KMX", "SAMPLES/SPHEREF.KMX", "SAMPLES/TORUSF.KMX",
};

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves out the test body, but GoogleTest still calls TearDown().
        if (!fs::exists("/usr/bin/mscompress")) GTEST_SKIP() << "mscompress not installed";
        setenv("KALMIRAX_WINDIR", win().c_str(), 1);
        // The steps for the screen-saver daemon work on a home of the test's own.
        const char* h = std::getenv("HOME");
        // Copied into a string, because the setenv() below may invalidate the pointer getenv()
        // returned.
        saved_home = h ? h : "";
        fs::create_directories(home());
        setenv("HOME", home().c_str(), 1);
        ASSERT_TRUE(plat::start(plat::Backend::Headless));
        pt::reset_dialogs();
        fs::create_directories(dist());
        for (const setup::DistFile& f : setup::distribution()) pack(f.name, 1);
        // Packed apart from the names in setup::distribution(): this map stands for the additional
        // ones that extra_maps() finds by looking in the directory.
        pack("MARBLE.BMP", 1);
    }
    void TearDown() override {
        plat::shutdown();
        unsetenv("KALMIRAX_WINDIR");
        // saved_home is also empty when SetUp() skipped before filling it; HOME was not changed
        // then and is left alone.
        if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
    }

    std::string saved_home;
    std::string home() const { return tmp.file("home"); }
    std::string dist() const { return tmp.file("dist"); }
    std::string win() const { return tmp.file("win"); }
    std::string target() const { return tmp.file("Target Dir"); }

    // Puts name into the distribution as mscompress stores it (README.TXT plain).
    void pack(const std::string& name, int version) {
        // The plain file is an intermediate step. mscompress writes "3D.KMX_" beside "3D.KMX"; the
        // result is renamed to "3D.KM_", with the last character replaced instead of one added,
        // and the plain file is removed so that the packed one alone is left. Packing a name again
        // replaces its earlier packed file.
        const std::string plain = dist() + "/" + name;
        write_text(plain, content(name, version));
        if (name == "README.TXT") return;
        // A failed ASSERT in a helper returns from the helper alone; the calling test records the
        // failure and goes on.
        ASSERT_EQ(plat::run_program("/usr/bin/mscompress", {"mscompress", plain}), 0);
        std::string packed = plain;
        packed.back() = '_';
        fs::rename(plain + "_", packed);
        fs::remove(plain);
    }

    // The user types dir into "IDIR" and continues.
    static void continue_with(const std::string& dir) {
        // dir is captured by value because the script runs later, inside run(), when the caller's
        // argument may be a temporary that is already gone.
        pt::script_dialog([dir](plat::Dialog* d) {
            EXPECT_TRUE(pt::type_into(d, setup::idir::TargetDirectory, dir));
            EXPECT_TRUE(pt::click(d, setup::idir::Continue));
        });
    }
    // The user looks at "IDIR" (*shown gets its message line) and cancels.
    static void cancel_idir(std::string* shown = nullptr) {
        // The pointer is kept until the dialog opens, so the string behind it must outlive the
        // call to run().
        pt::script_dialog([shown](plat::Dialog* d) {
            if (shown) *shown = plat::item_text(d, setup::idir::Message);
            EXPECT_TRUE(pt::click(d, setup::idir::Cancel));
        });
    }
    // Serves the dialogs that need one button and no input, whichever dialog comes next in the
    // queue.
    static void click_next(int id) {
        pt::script_dialog([id](plat::Dialog* d) { EXPECT_TRUE(pt::click(d, id)); });
    }

    // Scripts for the dialogs must be queued before this call, since the dialogs open and are
    // answered within it.
    bool run(setup::DialogUi* ui) {
        setup::Installer in(ui);
        in.srcdir = dist();
        // A default that no test installs into. The files turning up in the scripted directory
        // shows that the typed text replaced it.
        in.todir = "/nowhere";
        return in.run();
    }

    TempDir tmp;
};

// The progress values of a complete installation, in order. The trailing space matches steps_of(),
// which puts one after each number.
const char* const kSteps = "1 5 14 18 28 30 33 36 38 42 45 ";

std::string steps_of(const setup::DialogUi& ui) {
    std::string s;
    for (int v : ui.steps) s += std::to_string(v) + " ";
    return s;
}

TEST_F(Install, ExistingDirectoryInstallsEverythingAndTheSamplePlaylist) {
    fs::create_directories(target());
    // Planted under the name the installer's probe file uses, to show that probing for write
    // access does not destroy a user's file of that name.
    write_text(target() + "/VORNTEST.QQQ", "the user's own");
    continue_with(target());
    click_next(setup::endmsg::Ok);
    setup::DialogUi ui;
    ASSERT_TRUE(run(&ui));

    // No "New Directory" for a directory that takes files.
    EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"IDIR", "ENDMSG"}));
    EXPECT_EQ(pt::unscripted_dialogs(), 0);
    // ASSERT, not EXPECT, because the lines below index element 0.
    ASSERT_EQ(pt::message_boxes().size(), 1u);
    EXPECT_EQ(pt::message_boxes()[0].text, "Setup will now install all files.");
    EXPECT_EQ(pt::message_boxes()[0].caption, "Ready to Install");
    EXPECT_EQ(pt::message_boxes()[0].buttons, plat::BoxButtons::OkCancel);
    EXPECT_EQ(pt::message_boxes()[0].icon, plat::BoxIcon::Information);
    EXPECT_EQ(steps_of(ui), kSteps);
    EXPECT_EQ(ui.progress_boxes, 1);

    for (const std::string& f : kInstalled) {
        SCOPED_TRACE(f);
        // Contents were made from the bare name, so "MAPS/BGROUND.BMP" is compared with the text
        // for "BGROUND.BMP".
        EXPECT_EQ(read_text(target() + "/" + f), content(fs::path(f).filename()));
        struct stat st {};
        ASSERT_EQ(stat((target() + "/" + f).c_str(), &st), 0);
        // The mask drops the file type bits. The prefix test is case-sensitive: "kalmirax" and
        // "kalmirax-loader" must be 0755, while KALMIRAX.HLP counts as data and must be 0644.
        EXPECT_EQ(st.st_mode & 0777, f.starts_with("kalmirax") ? 0755u : 0644u);
    }
    // The user's file of the probe's name is kept; the probe is gone; no
    // temporary file is left.
    EXPECT_EQ(read_text(target() + "/VORNTEST.QQQ"), "the user's own");
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(target())) entries += e.is_regular_file();
    // Ten installed files and the user's VORNTEST.QQQ make 11. A forgotten temporary file anywhere
    // below the target would raise the count, since the walk is recursive and directories add 0.
    EXPECT_EQ(entries, kInstalled.size() + 1);

    const std::string d = target();
    // Compared as a whole, so the order of sections and keys counts too. Four samples are
    // installed but the playlist names three: SPHEREF.KMX has no entry, which is why NoOfEntries
    // is 3.
    EXPECT_EQ(read_text(win() + "/KALMIRAX.INI"),
              "[Misc]\nNormal=1\nInstallDirectory=" + d + "\nMapsDirectory=" + d +
                  "/MAPS\nBackgroundMap=" + d + "/MAPS/BGROUND.BMP\n"
                  "[Entries]\nEntryFN000=" + d + "/SAMPLES/3D.KMX\nEntryPM000=2,350,350,1,0,3,0,0,10,0,270,10,45\n"
                  "EntryFN001=" + d + "/SAMPLES/TORUSF.KMX\nEntryPM001=2,400,400,1,0,1,1,0,10,0,270,10,45\n"
                  "EntryFN002=" + d + "/SAMPLES/HEARTFG.KMX\nEntryPM002=2,450,450,1,0,3,1,0,10,10,0,0,0\n"
                  "[Global]\nNoOfEntries=3\nSpeed=10\nSequence=0\n");
}

TEST_F(Install, DirectoryDialogLoop) {
    // A regular file used as a parent directory: nothing can be created below it, whatever rights
    // the test runs with.
    write_text(tmp.file("plainfile"), "x");
    struct Case {
        const char* name;
        std::string typed;
        bool create;                    // "New Directory" answered with Continue
        std::string message;            // what "IDIR" shows when it comes back
    } cases[] = {
        {"declined", tmp.file("new"), false, ""},
        {"under a file", tmp.file("plainfile/sub"), true, "Error in creating Directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's dialogs; otherwise dialogs_run() would hold the names from
        // both cases.
        pt::reset_dialogs();
        continue_with(c.typed);
        // Capturing by reference is enough here: the script runs inside run() below, while c is
        // still in scope.
        pt::script_dialog([&](plat::Dialog* d) {
            EXPECT_EQ(plat::item_text(d, setup::crdir::Directory), c.typed);
            EXPECT_TRUE(pt::click(d, c.create ? setup::crdir::Continue : setup::crdir::Cancel));
        });
        // A start value the dialog does not show, so an empty message line can be told from a
        // script that did not run.
        std::string shown = "unset";
        cancel_idir(&shown);
        setup::DialogUi ui;
        EXPECT_FALSE(run(&ui));
        EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"IDIR", "CRDIR", "IDIR"}));
        EXPECT_EQ(shown, c.message);
        EXPECT_TRUE(ui.steps.empty());
        EXPECT_FALSE(fs::exists(c.typed));
    }
    // A directory that can be made is made, with any missing parents (the
    // default target's ~/.local/share may not exist yet), keeping its case.
    pt::reset_dialogs();
    // Two levels are missing, because the declined case above left "new" uncreated.
    const std::string made = tmp.file("new/MixedCase");
    continue_with(made);
    click_next(setup::crdir::Continue);
    click_next(setup::endmsg::Ok);
    setup::DialogUi ui;
    EXPECT_TRUE(run(&ui));
    EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"IDIR", "CRDIR", "ENDMSG"}));
    EXPECT_TRUE(fs::exists(made + "/kalmirax"));
}

// The main window through the platform's picture window: headless, the
// installation runs at once in it and the last picture is the full bar.
TEST_F(Install, MainWindowShowsTheProgressOfTheInstallation) {
    fs::create_directories(target());
    continue_with(target());
    click_next(setup::endmsg::Ok);
    // The return value is the program's exit code, so 0 means success, unlike run(), which returns
    // true for it.
    EXPECT_EQ(setup::run_with_window(dist(), target()), 0);
    ASSERT_EQ(pt::picture_windows().size(), 1u);
    const pt::PictureRecord& w = pt::picture_windows()[0];
    EXPECT_EQ(w.title, "Kalmirax Setup");
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 480);
    // 240 background bands, then the white box, then the bar: the bar is the last fill, index 241.
    // Its right edge is the box's left edge 215 plus 195, so 410.
    ASSERT_EQ(w.last.fills.size(), 242u);
    EXPECT_EQ(w.last.fills[241].x1, 215 + 195);     // the bar at step 45
    ASSERT_EQ(w.last.frames.size(), 1u);
    EXPECT_EQ(w.last.frames[0].label, "Install Progress");
    EXPECT_GE(w.redraws, 2);                        // after each dialog
    EXPECT_TRUE(fs::exists(target() + "/kalmirax"));
}

TEST_F(Install, RelativeTargetIsWrittenAbsolute) {
    fs::create_directories(tmp.file("Rel/Dir"));
    const fs::path was = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the first
    // ASSERT can leave the test; otherwise later tests would start in this test's temporary
    // directory.
    fs::current_path(tmp.path());
    continue_with("Rel/Dir");
    click_next(setup::endmsg::Ok);
    setup::DialogUi ui;
    const bool ok = run(&ui);
    fs::current_path(was);
    ASSERT_TRUE(ok);
    const std::string ini = read_text(win() + "/KALMIRAX.INI");
    // canonical() resolves symbolic links in the temporary path, to match the path the system
    // reports for the working directory. The newlines on both sides make the whole line count, not
    // just a part of it.
    EXPECT_NE(ini.find("\nInstallDirectory=" + fs::canonical(tmp.path()).string() + "/Rel/Dir\n"), std::string::npos)
        << ini;
    EXPECT_TRUE(fs::exists(tmp.file("Rel/Dir/kalmirax")));
}

TEST_F(Install, CancelAtReadyReturnsToTheDirectoryDialog) {
    fs::create_directories(target());
    // The answer must be set before run(). The message box is not a scripted dialog, so it does
    // not appear in dialogs_run(); the second "IDIR" there is the return after Cancel.
    pt::set_message_box_answer(plat::BoxAnswer::Cancel);
    continue_with(target());
    std::string shown = "unset";
    cancel_idir(&shown);
    setup::DialogUi ui;
    EXPECT_FALSE(run(&ui));
    EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"IDIR", "IDIR"}));
    // Cancelling is no error, so the directory dialog comes back with an empty message line.
    EXPECT_EQ(shown, "");
    EXPECT_TRUE(ui.steps.empty());
    EXPECT_FALSE(fs::exists(target() + "/kalmirax"));
    EXPECT_FALSE(fs::exists(win() + "/KALMIRAX.INI"));
}

TEST_F(Install, AFailedCopyIsReportedNotInstalledOk) {
    fs::create_directories(target());
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
        const char* last_step;
    } cases[] = {
        // Found before anything is copied: only the progress box's first step.
        {"missing", [&] { fs::remove(dist() + "/TORUSF.KM_"); }, "Error in copying TORUSF.KMX", "1 "},
        {"truncated", [&] { fs::resize_file(dist() + "/BGROUND.BM_", 40); }, "Error in copying BGROUND.BMP", "1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pt::reset_dialogs();
        c.damage();
        continue_with(target());
        std::string shown;
        cancel_idir(&shown);
        setup::DialogUi ui;
        EXPECT_FALSE(run(&ui));
        EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"IDIR", "IDIR"}));
        EXPECT_EQ(shown, c.message);
        EXPECT_TRUE(steps_of(ui).ends_with(c.last_step)) << steps_of(ui);
        EXPECT_FALSE(fs::exists(win() + "/KALMIRAX.INI"));
        // Since both faults are found before copying starts, not even the files that are intact
        // may appear in the target.
        EXPECT_TRUE(fs::is_empty(target())) << "something was installed";
    }
}

// The INI is written in one piece: a target the INI cannot hold (a line
// break in its name) leaves the user's INI exactly as it was, not half
// overwritten with the sample settings.
TEST_F(Install, AFailedIniWriteLeavesTheOldIni) {
    // A legal directory name on Linux, so the installation gets as far as the INI, where the value
    // would spread over two lines.
    const std::string nl = tmp.file("Line\nBreak");
    fs::create_directories(nl);
    fs::create_directories(win());
    // Differs from the sample settings in Normal, NoOfEntries and the entry, so a partial
    // overwrite would show.
    const std::string before = "[Misc]\nNormal=0\n[Global]\nNoOfEntries=1\n[Entries]\nEntryFN000=/mine.kmx\n";
    write_text(win() + "/KALMIRAX.INI", before);
    continue_with(nl);
    std::string shown;
    cancel_idir(&shown);
    setup::DialogUi ui;
    EXPECT_FALSE(run(&ui));
    EXPECT_EQ(shown, "Error in writing KALMIRAX.INI");
    EXPECT_EQ(read_text(win() + "/KALMIRAX.INI"), before);
}

TEST_F(Install, NamesInTheDistributionMatchIgnoringCase) {
    for (const auto& e : fs::directory_iterator(dist())) {
        std::string lower = e.path().filename();
        // tolower() is undefined for negative values other than EOF; the cast keeps bytes above
        // 127 in range where char is signed.
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // If the iterator meets an already renamed entry, it is renamed to itself, which changes
        // nothing.
        fs::rename(e.path(), dist() + "/" + lower);
    }
    fs::create_directories(target());
    continue_with(target());
    click_next(setup::endmsg::Ok);
    setup::DialogUi ui;
    ASSERT_TRUE(run(&ui));
    // Files of the fixed list get their fixed spelling back, "3D.KMX" from "3d.km_". An additional
    // map keeps the spelling found in the distribution, hence "marble.bmp" on the next line.
    EXPECT_EQ(read_text(target() + "/SAMPLES/3D.KMX"), content("3D.KMX"));
    EXPECT_EQ(read_text(target() + "/MAPS/marble.bmp"), content("MARBLE.BMP"));
}

TEST_F(Install, MapsOfTheSamplesGoIntoMaps) {
    write_text(dist() + "/PLANET.BMP", content("PLANET.BMP"));   // plain
    pack("wood.bmp", 1);                                          // compressed, lower case
    fs::create_directories(target());
    continue_with(target());
    click_next(setup::endmsg::Ok);
    setup::DialogUi ui;
    ASSERT_TRUE(run(&ui));
    // The list gives names as installed: "wood.bm_" on disk is reported as "wood.bmp". BGROUND.BMP
    // is left out although it is a map in the same directory.
    EXPECT_EQ(setup::extra_maps(dist()), (std::vector<std::string>{"MARBLE.BMP", "PLANET.BMP", "wood.bmp"}));
    for (const char* m : {"MARBLE.BMP", "PLANET.BMP"}) EXPECT_EQ(read_text(target() + "/MAPS/" + m), content(m));
    EXPECT_EQ(read_text(target() + "/MAPS/wood.bmp"), content("wood.bmp"));
    // Additional maps add no progress steps; the sequence is the same as with MARBLE.BMP alone.
    EXPECT_EQ(steps_of(ui), kSteps);
}

TEST_F(Install, ReinstallationReplacesTheProgram) {
    fs::create_directories(target());
    continue_with(target());
    click_next(setup::endmsg::Ok);
    setup::DialogUi first;
    ASSERT_TRUE(run(&first));
    // Someone still runs the old program while the new one goes in.
    int old_fd = ::open((target() + "/kalmirax").c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);

    pack("kalmirax", 2);
    continue_with(target());
    click_next(setup::endmsg::Ok);
    setup::DialogUi second;
    ASSERT_TRUE(run(&second));
    EXPECT_EQ(read_text(target() + "/kalmirax"), content("kalmirax", 2));
    // One byte is held back from pread(), so the zeroed array stays terminated. The 31 bytes cover
    // the first line, "kalmirax version 1", where the version digit is the 18th character.
    char head[32] = {};
    ASSERT_GT(::pread(old_fd, head, sizeof head - 1, 0), 0);
    // rfind() with position 0 tests for a prefix: it looks at the start of the text and nowhere
    // else.
    EXPECT_EQ(content("kalmirax", 1).rfind(head, 0), 0u);    // the old file, intact
    ::close(old_fd);
    // Looks for dot files, the form a temporary copy left beside the program would take.
    for (const auto& e : fs::directory_iterator(target()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

TEST(SetupWindow, BandsAndProgressBar) {
    // Step -1 gives the background without the progress box. The 240 bands are two rows high and
    // fill the 480 rows; the blue value falls by one per band, from 255 at band 0 through 155 at
    // band 100 to 16 at band 239.
    auto fills = setup::window_fills(-1);
    ASSERT_EQ(fills.size(), 240u);
    auto same = [](const setup::Fill& f, std::array<int, 7> e) {
        return f.x0 == e[0] && f.y0 == e[1] && f.x1 == e[2] && f.y1 == e[3] && f.r == e[4] && f.g == e[5] &&
               f.b == e[6];
    };
    EXPECT_TRUE(same(fills[0], {0, 0, 640, 2, 0, 0, 255}));
    EXPECT_TRUE(same(fills[100], {0, 200, 640, 202, 0, 0, 155}));
    EXPECT_TRUE(same(fills[239], {0, 478, 640, 480, 0, 0, 16}));
    struct Case {
        int step;
        int right;                      // the bar's right edge in the box; 0 = no bar
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 13}, {5, 21}, {14, 60}, {28, 121}, {38, 164}, {45, 195}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        fills = setup::window_fills(c.step);
        ASSERT_EQ(fills.size(), c.right ? 242u : 241u);
        EXPECT_TRUE(same(fills[240], {215, 200, 425, 280, 255, 255, 255}));
        if (c.right) {
            // The left edge is fixed at 227, which is 12 inside the box; just the right edge moves
            // with the step.
            EXPECT_TRUE(same(fills[241], {227, 230, 215 + c.right, 260, 0, 0, 255}));
        }
    }
}

// On Linux the end says what is true here: no Windows to reboot, no
// Control Panel; how to start, and what the steps for the daemon did.
TEST(SetupDialogs, FinalTextsSayWhatIsTrueOnLinux) {
    const std::vector<std::string> done{"Linked /h/.local/bin/kalmirax to /t/kalmirax."};
    std::string shown;
    const plat::DialogTemplate t = setup::endmsg_template(setup::end_texts(done));
    // Labels are joined with a space, so a phrase that runs on from one label into the next is
    // still found.
    for (const auto& c : t.controls)
        if (c.type == plat::ControlType::Label) shown += c.text + " ";
    EXPECT_EQ(t.title, "Installed OK");
    for (const char* want : {"Kalmirax has been successfully installed.", "\"kalmirax /S\"", "inverted",
                             "Linked /h/.local/bin/kalmirax to /t/kalmirax.", "\"kalmirax --root\""})
        EXPECT_NE(shown.find(want), std::string::npos) << want << " in: " << shown;
    for (const char* never : {"reboot", "Windows", "Control Panel", "Display Properties", "Other Products"})
        EXPECT_EQ(shown.find(never), std::string::npos) << never << " in: " << shown;
    // Every line fits the dialog's labels.
    for (const auto& c : t.controls)
        if (c.type == plat::ControlType::Label) EXPECT_LE(c.text.size(), 76u) << c.text;
}

// The unattended program, its output captured.
struct Ran {
    // Stays -1 if the program could not be started or was ended by a signal, so it can't be
    // mistaken for an exit code.
    int rc = -1;
    std::string out, err;
};

Ran run_setup(const TempDir& tmp, const std::vector<std::string>& args) {
    const std::string program = std::string(KMX_BINARY_DIR) + "/kalmirax-setup";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> ptrs;
    // The pointers lead into argv's strings, so argv must not change after this. posix_spawn()
    // needs the null pointer at the end.
    for (std::string& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Files rather than pipes: waiting for the program before reading its output then can't block
    // on a full pipe.
    posix_spawn_file_actions_addopen(&fa, 1, tmp.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, tmp.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Ran r;
    // Passing environ hands on the HOME and KALMIRAX_WINDIR set in SetUp(), which keeps the
    // program off the real home.
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, ptrs.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = read_text(tmp.file("out"));
    r.err = read_text(tmp.file("err"));
    return r;
}

TEST_F(Install, UnattendedProgram) {
    if (!fs::exists(std::string(KMX_BINARY_DIR) + "/kalmirax-setup")) GTEST_SKIP() << "kalmirax-setup not built";
    // Nothing below home() exists yet, so the parents .local and share must be created as well.
    const std::string deep = tmp.file("home/.local/share/kalmirax");
    Ran r = run_setup(tmp, {"--target", deep, "--yes", "--from", dist()});
    EXPECT_EQ(r.rc, 0) << r.err;
    std::string expected;
    // The same steps as kSteps, here in the form the unattended program prints them.
    for (int s : {1, 5, 14, 18, 28, 30, 33, 36, 38, 42, 45})
        expected += "Install Progress: " + std::to_string(s) + "/45\n";
    EXPECT_TRUE(r.out.starts_with(expected + "Installed OK\n")) << r.out;
    EXPECT_NE(r.out.find("Linked " + home() + "/.local/bin/kalmirax to " + deep + "/kalmirax."), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::read_symlink(home() + "/.local/bin/kalmirax"), deep + "/kalmirax");
    EXPECT_FALSE(fs::exists(home() + "/.xscreensaver"));     // none made for a user without one
    EXPECT_EQ(read_text(deep + "/SAMPLES/HEARTFG.KMX"), content("HEARTFG.KMX"));
    EXPECT_NE(read_text(win() + "/KALMIRAX.INI").find("InstallDirectory=" + deep + "\n"), std::string::npos);

    // A damaged distribution: the fault is named and the exit is not 0.
    fs::remove(win() + "/KALMIRAX.INI");
    // The literal is split because a hex escape takes in as many hex digits as follow, and "A" is
    // one. The result is 9 bytes long, the number the error message below names.
    write_text(dist() + "/3D.KM_", "SZDD\x88\xf0\x27\x33" "A");
    r = run_setup(tmp, {"--target", deep, "--yes", "--from", dist()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "kalmirax-setup: " + dist() + "/3D.KM_: SZDD header cut short (9 of 14 bytes)\n"
                     "kalmirax-setup: Error in copying 3D.KMX\n");
    EXPECT_FALSE(r.out.ends_with("Installed OK\n"));
    EXPECT_FALSE(fs::exists(win() + "/KALMIRAX.INI"));

    write_text(tmp.file("afile"), "x");
    r = run_setup(tmp, {"--target", tmp.file("afile/sub"), "--yes", "--from", dist()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.ends_with("kalmirax-setup: Error in creating Directory\n")) << r.err;
}

// A user of XScreenSaver gets "kalmirax --root" in the programs list of
// ~/.xscreensaver, once over two installations, the rest kept byte for byte.
TEST_F(Install, XscreensaverListGainsTheHackOnce) {
    if (!fs::exists(std::string(KMX_BINARY_DIR) + "/kalmirax-setup")) GTEST_SKIP() << "kalmirax-setup not built";
    const std::string mine =
        "mode:\t\tone\nselected:\t1\nprograms:\t\t\t\t\t\t\t\t      \\\n"
        "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n\t\t\t\tqix --root\t\t\t\t    \\n\\\n\n\nlock:\t\tFalse\n";
    write_text(home() + "/.xscreensaver", mine);
    const std::string target = tmp.file("t");
    for (int run = 0; run < 2; run++) {
        Ran r = run_setup(tmp, {"--target", target, "--yes", "--from", dist()});
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.out.find(run == 0 ? "Added \"kalmirax --root\"" : "already lists kalmirax"), std::string::npos)
            << r.out;
    }
    std::string want = mine;
    // The match begins at the second of the three newlines before "lock:", so the text goes in
    // right after the continuation line of the last entry, qix, and the blank lines stay behind
    // it.
    want.insert(want.find("\n\nlock:"), "\t\t\t\tkalmirax --root\t\t\t\t    \\n\\\n");
    // Compared after both runs: a second installation that added the entry again would make the
    // file longer than expected.
    EXPECT_EQ(read_text(home() + "/.xscreensaver"), want);
}

// ---- on the desktop (Xvfb in CI): the FLTK window and dialogs ----

bool on_path(const char* program) {
    return fs::exists(std::string("/usr/bin/") + program);
}

// Runs program with args, its standard output returned (and *rc set).
std::string output_of(const TempDir& tmp, const std::vector<std::string>& argv, int* rc = nullptr) {
    std::vector<std::string> a = argv;
    std::vector<char*> ptrs;
    for (std::string& s : a) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Truncated at each call, so a tool that prints nothing doesn't return the previous tool's
    // output.
    posix_spawn_file_actions_addopen(&fa, 1, tmp.file("tool.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // -1 does not count as a normal exit, so a failed start gives *rc the value -1.
    int status = -1;
    if (posix_spawn(&pid, a[0].c_str(), &fa, nullptr, ptrs.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return read_text(tmp.file("tool.out"));
}

// The X window titled title, waiting up to 10 s for it; "" if none came.
std::string wait_window(const TempDir& tmp, const std::string& title) {
    for (int i = 0; i < 100; i++) {
        // The anchors demand the whole title. xdotool takes it as a regular expression, so a title
        // with special characters would need escaping.
        std::string id = output_of(tmp, {"/usr/bin/xdotool", "search", "--name", "^" + title + "$"});
        // xdotool prints one id per line; if several windows match, the first is taken.
        if (!id.empty()) return id.substr(0, id.find('\n'));
        usleep(100000);
    }
    return "";
}

void press_return(const TempDir& tmp, const std::string& window) {
    // Focus and key go in one command, with --sync holding the key back until the window has the
    // focus.
    output_of(tmp, {"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", "Return"});
}

// The window's pixels, through ImageMagick's import (a binary PPM).
struct Picture {
    int w = 0, h = 0;
    std::string rgb;
    std::array<int, 3> at(int x, int y) const {
        size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        // Rows from the top, three bytes per pixel. The casts matter where char is signed: a byte
        // of 255 would otherwise come out as -1.
        return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
    }
};

Picture grab(const TempDir& tmp, const std::string& window) {
    output_of(tmp, {"/usr/bin/import", "-window", window, "-depth", "8", tmp.file("grab.ppm")});
    std::istringstream in(read_text(tmp.file("grab.ppm")));
    Picture p;
    std::string magic;
    int maxval = 0;
    in >> magic >> p.w >> p.h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to equal a space or newline.
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    // An incomplete picture becomes 0 by 0, so the caller's size check fails before at() can read
    // past the end. A 640 by 480 picture needs 921600 bytes.
    if (magic != "P6" || p.rgb.size() < size_t(p.w) * size_t(p.h) * 3) p = {};
    return p;
}

TEST_F(Install, GuiInstallsThroughTheDialogs) {
    if (!std::getenv("DISPLAY") || !on_path("xdotool") || !on_path("import")) GTEST_SKIP() << "no display";
    const std::string program = std::string(KMX_BINARY_DIR) + "/kalmirax-setup";
    if (!fs::exists(program)) GTEST_SKIP() << "kalmirax-setup not built";
    const std::string where = tmp.file("Gui Target");
    std::vector<std::string> argv{program, "--from", dist(), "--target", where};
    std::vector<char*> ptrs;
    for (std::string& s : argv) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    pid_t pid = -1;
    // Under the sanitizers the font libraries' own leaks would decide the exit status.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, ptrs.data(), environ), 0);
    unsetenv("LSAN_OPTIONS");

    // The order the program opens them in. "New Directory" comes because the target does not exist
    // yet, and Return accepts the directory given by --target without typing.
    for (const char* title : {"Kalmirax Directory", "New Directory", "Ready to Install"}) {
        const std::string w = wait_window(tmp, title);
        ASSERT_FALSE(w.empty()) << title;
        press_return(tmp, w);
    }
    const std::string end = wait_window(tmp, "Installed OK");
    ASSERT_FALSE(end.empty());
    // Off the main window first: a covered part of a window reads black.
    output_of(tmp, {"/usr/bin/xdotool", "windowmove", "--sync", end, "700", "0"});
    const Picture p = grab(tmp, wait_window(tmp, "Kalmirax Setup"));
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(p.h, 480);
    using C = std::array<int, 3>;
    // Sample points sit at the edges of the fills. Right and bottom edges are exclusive: the bar
    // ends at x 410, so 409 is still blue and 410 is white again, as is 226 on the left.
    EXPECT_EQ(p.at(0, 0), (C{0, 0, 255}));                // band 0
    EXPECT_EQ(p.at(639, 201), (C{0, 0, 155}));            // band 100
    EXPECT_EQ(p.at(5, 479), (C{0, 0, 16}));               // band 239
    EXPECT_EQ(p.at(227, 230), (C{0, 0, 255}));            // the bar at 45: from 12 ...
    EXPECT_EQ(p.at(409, 259), (C{0, 0, 255}));            // ... to 195, rows 30 to 59
    EXPECT_EQ(p.at(226, 245), (C{255, 255, 255}));
    EXPECT_EQ(p.at(410, 245), (C{255, 255, 255}));
    EXPECT_EQ(p.at(300, 261), (C{255, 255, 255}));
    press_return(tmp, end);

    int status = -1;
    // waitpid() returns 0 while the program still runs, so this waits up to about 10 s and leaves
    // the exit status in status.
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(100000);
    // Once the loop has collected the child, this call returns -1; 0 means it is still running. It
    // is then killed and waited for, so that it does not outlive the test.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "kalmirax-setup did not end after ENDMSG";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text(where + "/SAMPLES/TORUSF.KMX"), content("TORUSF.KMX"));
    EXPECT_NE(read_text(win() + "/KALMIRAX.INI").find("InstallDirectory=" + where + "\n"), std::string::npos);
}

}  // namespace
