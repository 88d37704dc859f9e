// Settings mode on a real display: the program is started without an
// argument and driven with xdotool as a person would. Each case starts its
// own Xvfb (so cases running side by side cannot click into each other's
// windows); without Xvfb it uses $DISPLAY. Skipped when there is no display,
// no xdotool or no built kalmirax.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "app/settings.h"
#include "support/ppm.h"
#include "support/tempdir.h"

extern char** environ;

namespace kmx::test {
namespace {

using namespace std::chrono_literals;

std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Runs argv (found on PATH), waits, returns its standard output.
std::string output_of(std::vector<std::string> argv) {
    int fd[2];
    if (pipe(fd) != 0) return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
    posix_spawn_file_actions_addclose(&fa, fd[0]);
    pid_t pid = -1;
    auto args = pointers(argv);
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fd[0]);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return out;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// The id of the window titled exactly title, waiting up to 10 s; "" if none.
std::string wait_window(const std::string& title) {
    for (int i = 0; i < 100; i++) {
        std::string id = output_of({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (!id.empty()) return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

bool window_gone(const std::string& title) {
    for (int i = 0; i < 50; i++) {
        if (output_of({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).empty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

void click(const std::string& win, int x, int y) {
    output_of({"xdotool", "mousemove", "--sync", "--window", win, std::to_string(x), std::to_string(y)});
    output_of({"xdotool", "click", "1"});
}

void key(const std::string& win, const std::string& k) {
    output_of({"xdotool", "windowfocus", "--sync", win});
    output_of({"xdotool", "key", k});
}

const char* kIni =
    "[Global]\nNoOfEntries=1\nSpeed=10\nSequence=0\n"
    "[Entries]\nEntryFN000=/opt/kmx/SAMPLES/3D.KMX\nEntryPM000=2,350,350,1,0,3,0,0,10,0,270,10,45\n"
    "[Misc]\nNormal=1\nInstallDirectory=/opt/kmx\n";

class SettingsGui : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = std::string(KMX_BINARY_DIR) + "/kalmirax";
        if (!on_path("xdotool")) GTEST_SKIP() << "no xdotool";
        if (access(program_.c_str(), X_OK) != 0) GTEST_SKIP() << "kalmirax is not built";
        if (const char* d = std::getenv("DISPLAY")) saved_display_ = d;
        if (on_path("Xvfb")) start_server();
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        std::ofstream(dir_.file("KALMIRAX.INI"), std::ios::binary) << kIni;
    }
    void TearDown() override {
        for (pid_t* p : {&pid_, &server_}) {
            if (*p <= 0) continue;
            kill(*p, SIGKILL);
            waitpid(*p, nullptr, 0);
            *p = -1;
        }
        if (saved_display_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved_display_.c_str(), 1);
    }

    // A private Xvfb on a free display it picks itself (-displayfd).
    void start_server() {
        int fd[2];
        if (pipe(fd) != 0) return;
        std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fd[1]), "-screen", "0",
                                         "1280x800x24", "-nolisten", "tcp"};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fd[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        auto args = pointers(argv);
        int rc = posix_spawnp(&server_, "Xvfb", &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fd[1]);
        std::string number;
        char c;
        while (rc == 0 && read(fd[0], &c, 1) == 1 && c != '\n') number += c;
        close(fd[0]);
        if (rc != 0) server_ = -1;
        if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    void start() {
        std::vector<std::string> env;
        for (char** e = environ; *e; e++)
            if (std::string(*e).rfind("KALMIRAX_WINDIR=", 0) != 0) env.emplace_back(*e);
        env.push_back("KALMIRAX_WINDIR=" + dir_.path());
        // In a sanitizer build the desktop's own libraries (font and bus
        // clients) keep blocks to the end; this test is about the dialogs.
        env.push_back("LSAN_OPTIONS=detect_leaks=0");
        std::vector<std::string> argv = {program_};
        auto args = pointers(argv);
        auto envp = pointers(env);
        ASSERT_EQ(posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, args.data(), envp.data()), 0);
    }
    // True when the program ended by itself within 10 s.
    bool ended() {
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::string ini() {
        std::ifstream in(dir_.file("KALMIRAX.INI"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Opens the playlist dialog, adds path with Add, types it, OK; returns the
    // playlist dialog's window.
    std::string add(const std::string& path) {
        start();
        std::string main = wait_window("Kalmirax");
        EXPECT_FALSE(main.empty()) << "the dialog titled Kalmirax did not appear";
        if (main.empty()) return main;
        click(main, 576, 24);                   // ADD
        std::string entry = wait_window("Add KMX File");
        EXPECT_FALSE(entry.empty());
        if (entry.empty()) return "";
        click(entry, 200, 25);                  // the "File" edit
        output_of({"xdotool", "type", "--delay", "5", path});
        key(entry, "Return");                   // the default button: OK
        EXPECT_TRUE(window_gone("Add KMX File"));
        return main;
    }

    std::string program_;
    TempDir dir_;
    pid_t pid_ = -1;
    pid_t server_ = -1;
    std::string saved_display_;
};

TEST_F(SettingsGui, AddThenOkWritesTheNewEntry) {
    std::string main = add("/scenes/typed.kmx");
    ASSERT_FALSE(main.empty());
    // ADD keeps the focus, so Enter would add again: OK is clicked.
    click(main, 576, 246);
    ASSERT_TRUE(ended());
    const std::string written = ini();
    EXPECT_NE(written.find("EntryFN001=/scenes/typed.kmx"), std::string::npos) << written;
    EXPECT_NE(written.find("EntryPM001=2,350,350,1,0,3,0,0,10,0,270,10,45"), std::string::npos) << written;
    EXPECT_NE(written.find("NoOfEntries=2"), std::string::npos) << written;
}

TEST_F(SettingsGui, AddThenCancelLeavesTheIniUntouched) {
    std::string main = add("/scenes/typed.kmx");
    ASSERT_FALSE(main.empty());
    key(main, "Escape");
    ASSERT_TRUE(ended());
    EXPECT_EQ(ini(), kIni);
}

// Tab from the playlist box reaches "Random" as the sixth stop (ADD, EDIT,
// DELETE, Setup, Speed, Random); Down moves to and checks "Ordered"; Enter
// is OK.
TEST_F(SettingsGui, TabArrowsAndEnterWorkTheDialog) {
    start();
    std::string main = wait_window("Kalmirax");
    ASSERT_FALSE(main.empty());
    output_of({"xdotool", "windowfocus", "--sync", main});
    for (int i = 0; i < 6; i++) output_of({"xdotool", "key", "Tab"});
    output_of({"xdotool", "key", "Down"});
    output_of({"xdotool", "key", "Return"});
    ASSERT_TRUE(ended());
    const std::string written = ini();
    EXPECT_NE(written.find("Sequence=1"), std::string::npos) << written;
    EXPECT_NE(written.find("NoOfEntries=1"), std::string::npos) << written;
}

// Enter presses the button that has the focus: Tab to Cancel (the eleventh
// stop from the playlist box) and Enter cancels, the INI untouched; Tab to
// ADD and Enter opens the entry dialog, where Escape cancels.
TEST_F(SettingsGui, EnterPressesTheFocusedButton) {
    start();
    std::string main = wait_window("Kalmirax");
    ASSERT_FALSE(main.empty());
    output_of({"xdotool", "windowfocus", "--sync", main});
    output_of({"xdotool", "key", "Tab"});
    output_of({"xdotool", "key", "Return"});
    std::string entry = wait_window("Add KMX File");
    ASSERT_FALSE(entry.empty()) << "Enter on ADD did not open the entry dialog";
    key(entry, "Escape");
    ASSERT_TRUE(window_gone("Add KMX File"));
    output_of({"xdotool", "windowfocus", "--sync", main});
    // ADD keeps the focus; ten more stops reach Cancel.
    for (int i = 0; i < 10; i++) output_of({"xdotool", "key", "Tab"});
    output_of({"xdotool", "key", "Return"});
    ASSERT_TRUE(ended());
    EXPECT_EQ(ini(), kIni);
}

// The preview pane plays the selected entry for real: two looks at the pane
// half a second apart show a lit picture that moves, 400 x 400 fitted into
// the pane's 230 x 176 as 176 x 176 in its middle, black beside it; Escape
// ends the dialog with the INI untouched.
TEST_F(SettingsGui, PreviewPanePlaysTheSelectedEntry) {
    const std::string data = std::string(KMX_BINARY_DIR) + "/data/";
    if (access((data + "TORUSF.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "the sample scenes are not built";
    if (!on_path("import")) GTEST_SKIP() << "no import";
    const std::string text = "[Global]\nNoOfEntries=1\nSpeed=10\n[Entries]\nEntryFN000=" + data +
                             "TORUSF.KMX\nEntryPM000=2,400,400,1,0,1,1,0,10,0,270,10,45\n[Misc]\nNormal=1\n"
                             "MapsDirectory=" + data + "\nBackgroundMap=" + data + "BGROUND.BMP\n";
    std::ofstream(dir_.file("KALMIRAX.INI"), std::ios::binary) << text;
    start();
    std::string main = wait_window("Kalmirax");
    ASSERT_FALSE(main.empty());
    auto look = [&](const char* name, Ppm& p) {
        output_of({"import", "-window", main, "-depth", "8", "ppm:" + dir_.file(name)});
        return read_ppm(dir_.file(name), p);
    };
    std::this_thread::sleep_for(1000ms);
    Ppm a, b;
    ASSERT_TRUE(look("a.ppm", a));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(look("b.ppm", b));
    ASSERT_GE(a.w, 880);
    ASSERT_EQ(a.w, b.w);
    int lit = 0, moved = 0, beside = 0;
    for (int y = 28; y < 196; y++)
        for (int x = 654; x < 876; x++) {
            const bool picture = x >= 677 && x < 853;
            if (!picture) beside += a.at(x, y) != 0;
            else lit += a.at(x, y) != 0, moved += a.at(x, y) != b.at(x, y);
        }
    EXPECT_GT(lit, 176 * 168 / 2);
    EXPECT_GT(moved, 200);
    EXPECT_EQ(beside, 0);
    key(main, "Escape");
    ASSERT_TRUE(ended());
    EXPECT_EQ(ini(), text);
}

// Every caption fits its control at the font the dialogs use: the layout
// test in settings_test.cpp proves the rectangles apart, this one that no
// text is cut off inside them. Measured in a child process, so that FLTK's
// connection to the private server never outlives it in this one.
TEST_F(SettingsGui, TextsFitTheirControls) {
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fd[0]);
        std::string report;
        if (Display* x = XOpenDisplay(nullptr)) {
            fl_open_display(x);
            fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
            for (const plat::DialogTemplate* t : {&dialogpref_template(), &cfgent_template(), &diaset_template()})
                for (const plat::ControlTemplate& c : t->controls) {
                    int room = c.w - 6;                                        // labels, buttons
                    if (c.type == plat::ControlType::Radio || c.type == plat::ControlType::CheckBox)
                        room = c.w - 26;                                       // the round or square mark
                    if (c.type == plat::ControlType::Frame) room = c.w - 24;  // set into the top edge
                    if (c.type == plat::ControlType::Button) room = c.w - 12;
                    if (c.type == plat::ControlType::Button && (c.style & plat::kDefault)) room = c.w - 40;
                    const int need = int(fl_width(c.text.c_str()));
                    if (!c.text.empty() && need > room)
                        report += t->name + " \"" + c.text + "\" needs " + std::to_string(need) +
                                  " px, has " + std::to_string(room) + "\n";
                }
        } else {
            report = "no display\n";
        }
        (void)!write(fd[1], report.data(), report.size());
        _exit(0);
    }
    close(fd[1]);
    std::string report;
    char buf[256];
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
    close(fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace kmx::test
