// Settings mode on the headless backend: the playlist, entry and directory
// dialogs driven as a user would, and what reaches the INI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell_fixture.h"
#include "platform/dialog.h"
#include "platform/dialog_testing.h"
#include "scene/settings.h"
#include "support/kmxrun.h"
#include "support/ppm.h"

namespace kmx::test {
namespace {

namespace pt = plat::testing;
using plat::Dialog;

// The installer's playlist (directory /opt/kmx).
const char* kInstalled =
    "[Misc]\n"
    "Normal=1\n"
    "InstallDirectory=/opt/kmx\n"
    "MapsDirectory=/opt/kmx/MAPS\n"
    "BackgroundMap=/opt/kmx/MAPS/BGROUND.BMP\n"
    "[Entries]\n"
    "EntryFN000=/opt/kmx/SAMPLES/3D.KMX\n"
    "EntryPM000=2,350,350,1,0,3,0,0,10,0,270,10,45\n"
    "EntryFN001=/opt/kmx/SAMPLES/TORUSF.KMX\n"
    "EntryPM001=2,400,400,1,0,1,1,0,10,0,270,10,45\n"
    "EntryFN002=/opt/kmx/SAMPLES/HEARTFG.KMX\n"
    "EntryPM002=2,450,450,1,0,3,1,0,10,10,0,0,0\n"
    "[Global]\n"
    "NoOfEntries=3\n"
    "Speed=10\n"
    "Sequence=0\n";

// Each test writes an INI, queues one script per dialog in the order the dialogs will open, runs
// the playlist dialog and then reads the INI back. A click that opens a second dialog runs that
// dialog's script to its end before the first script goes on, so the checks after such a click
// already see its result. The dialogs work on program globals such as aspeed, nSelection and
// instdir, which the scripts read directly.
class SettingsTest : public ShellTest {
protected:
    // The base fixture goes first, and the globals are set last so that settings_reset() cannot
    // undo them. They repeat the [Misc] values of kInstalled; a test that needs other folders
    // assigns them again after this.
    void SetUp() override {
        ShellTest::SetUp();
        pt::reset_dialogs();
        settings_reset();
        iminv = 1;
        instdir = "/opt/kmx";
        mapsdir = "/opt/kmx/MAPS";
        sbackgroundbmp = "/opt/kmx/MAPS/BGROUND.BMP";
    }
    // The dialog records are cleared before the base fixture is taken down, the reverse of SetUp.
    void TearDown() override {
        pt::reset_dialogs();
        ShellTest::TearDown();
    }

    // Runs the playlist dialog with the scripts queued; every script must
    // have been used and every dialog ended by its script.
    int run() {
        // The result is 1 when the playlist dialog ends with OK and 0 when it ends with Cancel. A
        // script that leaves its dialog open does not fit here, because such a dialog is not ended
        // by its script.
        int code = Dialogpref_run(nullptr);
        EXPECT_EQ(pt::scripts_left(), 0u);
        EXPECT_EQ(pt::unscripted_dialogs(), 0);
        EXPECT_EQ(Configuring, 1);
        return code;
    }
    // Binary mode keeps CR and LF as they are on disk, so that two results can be compared byte
    // for byte. A file that cannot be opened gives an empty string.
    std::string bytes() {
        std::ifstream in(dir.file("KALMIRAX.INI"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The default tells a key that is missing from one that is present with an empty value; the
    // test that deletes every entry relies on the difference.
    std::string get(const char* section, const std::string& key) {
        return plat::ini_get_string(kIniFile, section, key, "<absent>");
    }
    // Builds the numbered key names with three digits: "EntryFN" and 2 give "EntryFN002". The
    // longest stem used has 7 characters, so even an int of 11 characters and the final zero fit
    // in the 24 bytes.
    static std::string key(const char* stem, int i) {
        char k[24];
        std::snprintf(k, sizeof k, "%s%03d", stem, i);
        return k;
    }
    // The names and parameter strings of entries 000 .. n-1 as written.
    std::vector<std::string> entries(int n) {
        // Each element is the file name, a space and the parameter string. An entry that was not
        // written shows up as "<absent> <absent>", so a wrong count fails with a readable
        // difference.
        std::vector<std::string> out;
        for (int i = 0; i < n; i++) out.push_back(get("Entries", key("EntryFN", i)) + " " + get("Entries", key("EntryPM", i)));
        return out;
    }
    // Reads the rows the list shows, not the entry slots behind it. The two differ after a delete,
    // because a deleted entry leaves a slot without a row.
    std::vector<std::string> rows(Dialog* d) {
        std::vector<std::string> out;
        for (int i = 0; i < plat::list_count(d, pref::List); i++)
            out.push_back(plat::list_row(d, pref::List, i));
        return out;
    }
};

TEST_F(SettingsTest, SpeedShowsAsWrittenButIsLimitedAndOkWritesTheLimit) {
    // Speed lies above the limit, and Sequence and Normal are left out on purpose. The order
    // buttons must then fall back to a default, while the display buttons follow iminv, which
    // SetUp made 1.
    write_ini("[Global]\nNoOfEntries=1\nSpeed=30\n[Entries]\nEntryFN000=/a.kmx\nEntryPM000=1,100,100,5,0,1,0,0,0,0,0,0,0\n");
    pt::script_dialog([](Dialog* d) {
        EXPECT_EQ(plat::item_text(d, pref::Speed), "30");
        EXPECT_EQ(aspeed, 18);
        EXPECT_TRUE(plat::item_checked(d, pref::Random));           // Sequence absent: random
        EXPECT_TRUE(plat::item_checked(d, pref::Normal));           // iminv 1: normal
        EXPECT_EQ(plat::list_selection(d, pref::List), 0);       // the row Edit and Delete act on
        pt::press_key(d, pt::Key::Enter);                 // OK
    });
    EXPECT_EQ(run(), 1);
    // The text box said 30 throughout; what is saved is the limited value in aspeed. Opening the
    // dialog and pressing OK without typing is therefore enough to turn 30 into 18 in the file.
    EXPECT_EQ(get("Global", "Speed"), "18");
    EXPECT_EQ(get("Global", "NoOfEntries"), "1");
    EXPECT_EQ(get("Global", "Sequence"), "0");
}

// A save that fails (here the INI's folder cannot be made: a file stands
// where it would go) is said in a box over the dialog, which stays open with
// everything typed; once the folder can be made, OK saves it all.
TEST_F(SettingsTest, FailedSaveIsShownAndTheDialogStays) {
    // The INI is written to the fixture's folder first, so the dialog opens with the three
    // installed entries before the script moves the folder away.
    write_ini(kInstalled);
    std::ofstream(dir.file("blocker")) << "a file, not a folder";
    pt::script_dialog([&](Dialog* d) {
        // "blocker" is a plain file, so no folder can be created below it and the save must fail.
        // The variable is changed inside the script, when the playlist has already been read.
        setenv("KALMIRAX_WINDIR", dir.file("blocker/kalmirax").c_str(), 1);
        pt::type_into(d, pref::Speed, "7");
        pt::click(d, pref::Ok);
        // A failed ASSERT leaves only this lambda, but that is enough to keep the next lines from
        // indexing an empty list of boxes.
        ASSERT_EQ(pt::message_boxes().size(), 1u);
        EXPECT_EQ(pt::message_boxes()[0].caption, "Kalmirax");
        EXPECT_NE(pt::message_boxes()[0].text.find("The settings could not be saved: cannot write " +
                                                    plat::join_path(dir.file("blocker/kalmirax"), "KALMIRAX.INI")),
                  std::string::npos)
            << pt::message_boxes()[0].text;
        EXPECT_EQ(plat::item_text(d, pref::Speed), "7");          // still open, as typed
        // This folder does not exist yet, so the second OK has to create it before it can write
        // the file.
        setenv("KALMIRAX_WINDIR", dir.file("fresh").c_str(), 1);
        pt::click(d, pref::Ok);
    });
    EXPECT_EQ(run(), 1);
    // Still one box: the second OK succeeded without a further message.
    EXPECT_EQ(pt::message_boxes().size(), 1u);
    // The variable still points at the new folder, so these reads look at the file made by the
    // second OK. The entry was never edited, which shows that the whole playlist is written there
    // and not just the changed speed.
    EXPECT_EQ(get("Global", "Speed"), "7");
    EXPECT_EQ(entries(3)[2], "/opt/kmx/SAMPLES/HEARTFG.KMX 2,450,450,1,0,3,1,0,10,10,0,0,0");
    // The environment belongs to the whole process and not to the fixture, so it is pointed back
    // at the test's own folder.
    setenv("KALMIRAX_WINDIR", dir.path().c_str(), 1);
}

TEST_F(SettingsTest, OkWritesOptionsAndDirectoriesWhole) {
    write_ini(kInstalled);
    // This comes to 141 characters, and the background map path below to 158, so a path cut to a
    // short fixed length on its way through the dialog or the INI would show. The space checks
    // that a path is not split either.
    const std::string longdir = "/home/" + std::string(120, 'd') + "/Kalmirax Saver";
    pt::script_dialog([&](Dialog* d) {
        // Each type_into replaces the text and the global follows at once, without waiting for OK.
        // The last value typed, 12, is the one expected in the file.
        pt::type_into(d, pref::Speed, "0");                       // no frames: 1
        EXPECT_EQ(aspeed, 1);
        pt::type_into(d, pref::Speed, "x");
        EXPECT_EQ(aspeed, 1);
        pt::type_into(d, pref::Speed, "12");
        pt::click(d, pref::Ordered);
        pt::click(d, pref::Inverted);
        // The second script runs to its end inside this click. Only then does the OK of the
        // playlist dialog write both the options and the directories.
        pt::click(d, pref::Setup);                                 // Setup
        pt::click(d, pref::Ok);
    });
    pt::script_dialog([&](Dialog* d) {
        EXPECT_EQ(plat::caption(d), "Kalmirax - Setup");
        EXPECT_EQ(plat::item_text(d, diaset::InstallDirectory), "/opt/kmx");
        EXPECT_EQ(plat::item_text(d, diaset::MapsDirectory), "/opt/kmx/MAPS");
        EXPECT_EQ(plat::item_text(d, diaset::BackgroundMap), "/opt/kmx/MAPS/BGROUND.BMP");
        pt::type_into(d, diaset::InstallDirectory, longdir);
        pt::type_into(d, diaset::MapsDirectory, longdir + "/MAPS");
        pt::type_into(d, diaset::BackgroundMap, longdir + "/MAPS/BGROUND.BMP");
        pt::click(d, diaset::Ok);
    });
    run();
    EXPECT_EQ(get("Global", "Speed"), "12");
    EXPECT_EQ(get("Global", "Sequence"), "1");
    EXPECT_EQ(get("Misc", "Normal"), "0");
    EXPECT_EQ(get("Misc", "InstallDirectory"), longdir);
    EXPECT_EQ(get("Misc", "MapsDirectory"), longdir + "/MAPS");
    EXPECT_EQ(get("Misc", "BackgroundMap"), longdir + "/MAPS/BGROUND.BMP");
    // None of the steps touched an entry, so the last one must come back with the same thirteen
    // parameters it was read with.
    EXPECT_EQ(entries(3)[2], "/opt/kmx/SAMPLES/HEARTFG.KMX 2,450,450,1,0,3,1,0,10,10,0,0,0");
    // No file with the ".saving" suffix may be left beside the INI after a successful save.
    EXPECT_FALSE(std::ifstream(dir.file("KALMIRAX.INI.saving")).good());
}

TEST_F(SettingsTest, CancelAfterAnyChangeLeavesTheIniByteIdentical) {
    struct Case {
        const char* name;
        // Listed in the order the dialogs open: the playlist dialog first, then the one its script
        // opens.
        std::vector<pt::DialogScript> scripts;
    };
    // In the cases with two scripts the inner dialog ends with OK and the playlist dialog with
    // Cancel or Escape. A change accepted in the inner dialog must therefore stay in memory until
    // the playlist dialog itself is accepted.
    const std::vector<Case> cases = {
        {"speed, order, display", {[](Dialog* d) {
             pt::type_into(d, pref::Speed, "5");
             pt::click(d, pref::Ordered);
             pt::click(d, pref::Inverted);
             pt::click(d, pref::Cancel);
         }}},
        {"add", {[](Dialog* d) { pt::click(d, pref::Add), pt::click(d, pref::Cancel); },
                 [](Dialog* d) { pt::type_into(d, cfgent::File, "/new.kmx"), pt::click(d, cfgent::Ok); }}},
        {"edit", {[](Dialog* d) { pt::click(d, pref::Edit), pt::click(d, pref::Cancel); },
                  [](Dialog* d) { pt::type_into(d, cfgent::Duration, "9"), pt::click(d, cfgent::Ok); }}},
        {"delete all", {[](Dialog* d) {
             // Row 0 is selected anew before each delete, so the three presses remove the three
             // entries one after the other.
             for (int i = 0; i < 3; i++) pt::select_row(d, pref::List, 0), pt::click(d, pref::Delete);
             pt::click(d, pref::Cancel);
         }}},
        {"directories, then Escape", {[](Dialog* d) { pt::click(d, pref::Setup), pt::press_key(d, pt::Key::Escape); },
                                      [](Dialog* d) {
                                          pt::type_into(d, diaset::InstallDirectory, "/elsewhere");
                                          pt::click(d, diaset::Ok);
                                      }}},
        {"window closed", {[](Dialog* d) { pt::type_into(d, pref::Speed, "3"); }}},   // left open: ends with -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last line has a comment and a CR LF ending while the others end in LF. A save that
        // wrote equal values but dropped comments or evened out line ends would still change the
        // bytes.
        write_ini(std::string(kInstalled) + "; a comment the dialog must keep\r\n");
        const std::string before = bytes();
        // Starts every case with an empty queue, so a script left over from one case cannot run in
        // the next.
        pt::reset_dialogs();
        for (const auto& s : c.scripts) pt::script_dialog(s);
        // Called directly and not through run(), because the last case leaves its dialog open and
        // run() insists that every dialog is ended by its script.
        Dialogpref_run(nullptr);
        EXPECT_EQ(pt::scripts_left(), 0u);
        EXPECT_EQ(bytes(), before);
    }
}

TEST_F(SettingsTest, DeletingTheSecondOfThreeRenumbersOnOk) {
    write_ini(kInstalled);
    pt::script_dialog([this](Dialog* d) {
        // Deleting from the middle is the case that needs renumbering: entry 2 has to be written
        // as entry 1, with its file name and parameters still together.
        pt::select_row(d, pref::List, 1);
        pt::click(d, pref::Delete);
        EXPECT_EQ(rows(d), (std::vector<std::string>{"/opt/kmx/SAMPLES/3D.KMX", "/opt/kmx/SAMPLES/HEARTFG.KMX"}));
        EXPECT_EQ(nSelection, 1);                        // kept: the next row moved under it
        pt::click(d, pref::Ok);
    });
    run();
    // The count goes down together with the renumbering. Read with it, keys 000 and 001 are the
    // whole playlist.
    EXPECT_EQ(get("Global", "NoOfEntries"), "2");
    EXPECT_EQ(entries(2), (std::vector<std::string>{
                              "/opt/kmx/SAMPLES/3D.KMX 2,350,350,1,0,3,0,0,10,0,270,10,45",
                              "/opt/kmx/SAMPLES/HEARTFG.KMX 2,450,450,1,0,3,1,0,10,10,0,0,0",
                          }));
}

TEST_F(SettingsTest, DeletingEveryEntryWritesAnEmptyEntryThatPlaysNothing) {
    write_ini(kInstalled);
    pt::script_dialog([this](Dialog* d) {
        for (int i = 0; i < 3; i++) pt::click(d, pref::Delete);  // nSelection stays 0: each press takes the next
        EXPECT_TRUE(rows(d).empty());
        pt::click(d, pref::Delete);                                // nothing left: nothing happens
        pt::click(d, pref::Edit);
        pt::click(d, pref::Ok);
    });
    run();
    // dialogs_run() lists every dialog opened, so a single element is the playlist dialog alone.
    EXPECT_EQ(pt::dialogs_run().size(), 1u);            // Edit opened nothing
    // Entry 000 is still written, with both values empty but present: get() would return
    // "<absent>" if the keys were missing.
    EXPECT_EQ(get("Global", "NoOfEntries"), "0");
    EXPECT_EQ(get("Entries", "EntryFN000"), "");
    EXPECT_EQ(get("Entries", "EntryPM000"), "");
    // Reads the saved file back the way a later start would. A count of 0 gives one entry with an
    // empty file name, so noent is 1 here and not 0.
    playlist_load();
    EXPECT_EQ(noent, 1);
    EXPECT_EQ(fna[0], "");
}

TEST_F(SettingsTest, AddStartsFromTheLastParsedEntryAndAppends) {
    write_ini(kInstalled);
    pt::script_dialog([](Dialog* d) {
        // The entry dialog opens and is accepted within this click, so the OK that follows saves
        // the longer list.
        pt::click(d, pref::Add);
        pt::click(d, pref::Ok);
    });
    pt::script_dialog([](Dialog* d) {
        EXPECT_EQ(plat::caption(d), "Add KMX File");
        EXPECT_EQ(plat::item_text(d, cfgent::File), "");
        // These are the values of the last entry in kInstalled, 2,450,450,1,0,3,1,0,10,10,0,0,0.
        // In order they are mode, width, height, duration, object defaults, zoom, fast zoom, then
        // angle, speed and altitude of the camera and the same three of the light. Only the file
        // name starts empty.
        const std::pair<int, const char*> shown[] = {
            {cfgent::Duration, "1"},        {cfgent::SizeX, "450"},         {cfgent::SizeY, "450"},
            {cfgent::CameraAngle, "0"},     {cfgent::CameraSpeed, "10"},    {cfgent::CameraAltitude, "10"},
            {cfgent::LightAngle, "0"},      {cfgent::LightSpeed, "0"},      {cfgent::LightAltitude, "0"}};
        for (auto [id, text] : shown) EXPECT_EQ(plat::item_text(d, id), text) << id;
        // Mode 2 is BounceReverse, zoom 3 is ZoomX3 and the seventh value, 1, is ZoomFast. The
        // buttons checked to be off below make sure that exactly one of each group is on.
        for (int id : {cfgent::BounceReverse, cfgent::ZoomX3, cfgent::ZoomFast})
            EXPECT_TRUE(plat::item_checked(d, id)) << id;
        for (int id : {cfgent::Bounce, cfgent::Center, cfgent::Random, cfgent::Arrayed, cfgent::FullScreen,
                       cfgent::ZoomNone, cfgent::ZoomX2, cfgent::ObjectDefaults})
            EXPECT_FALSE(plat::item_checked(d, id)) << id;
        EXPECT_FALSE(plat::item_enabled(d, cfgent::Arrayed));         // "Arrayed"
        pt::type_into(d, cfgent::File, "/scenes/new.kmx");
        pt::click(d, cfgent::Ok);
    });
    run();
    EXPECT_EQ(get("Global", "NoOfEntries"), "4");
    // The new entry takes index 3, after the installed ones, and its untouched parameters equal
    // those of entry 2.
    EXPECT_EQ(entries(4)[3], "/scenes/new.kmx 2,450,450,1,0,3,1,0,10,10,0,0,0");
}

TEST_F(SettingsTest, NumericEditsAreLimitedButNotCorrected) {
    struct Case {
        int id;
        const char* typed;
        // The global that the control feeds. It is read right after typing, while the dialog is
        // still open.
        const int* global;
        int want;
    };
    // The cases sit on or beyond the limits: duration 1 to 15, sizes 32 to 2048, speeds -30 to 30,
    // angles 0 to 359, altitudes -90 to 90. Text that is not a number counts as the lower limit
    // for the duration. Their order matters, because the last case of each control is what the
    // entry saves at the end.
    const Case cases[] = {
        {cfgent::Duration, "0", &ddur, 1},           {cfgent::Duration, "abc", &ddur, 1},
        {cfgent::Duration, "16", &ddur, 15},         {cfgent::SizeX, "5000", &dsizex, 2048},
        {cfgent::SizeX, "31", &dsizex, 32},          {cfgent::SizeY, "-7", &dsizey, 32},
        {cfgent::CameraSpeed, "-45", &camsp, -30},   {cfgent::CameraSpeed, "45", &camsp, 30},
        {cfgent::CameraAngle, "360", &camsa, 359},   {cfgent::CameraAngle, "-1", &camsa, 0},
        {cfgent::CameraAltitude, "-91", &camat, -90}, {cfgent::LightAngle, "400", &litsa, 359},
        {cfgent::LightSpeed, "-45", &litsp, -30},    {cfgent::LightAltitude, "95", &litat, 90},
        {cfgent::LightAltitude, "-12", &litat, -12},
    };
    write_ini(kInstalled);
    pt::script_dialog([](Dialog* d) {
        pt::click(d, pref::Add);
        pt::click(d, pref::Ok);
    });
    pt::script_dialog([&](Dialog* d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + " " + c.typed);
            pt::type_into(d, c.id, c.typed);
            // The limit applies to the global only. The box keeps the typed text, so that a number
            // can be typed digit by digit without being rewritten on the way.
            EXPECT_EQ(*c.global, c.want);
            EXPECT_EQ(plat::item_text(d, c.id), c.typed);
        }
        // Modes and toggles.
        const std::pair<int, const int*> clicks[] = {{cfgent::FullScreen, &amode}, {cfgent::Bounce, &amode},
                                                     {cfgent::ZoomNone, &zoomm},   {cfgent::ZoomX2, &zoomm},
                                                     {cfgent::ZoomFast, &zoomf},   {cfgent::ObjectDefaults, &useod}};
        // One value for each click, checked right after it. FullScreen and Bounce share amode, so
        // 6 is replaced by 1, and the zoom buttons share zoomm in the same way. ZoomFast starts on
        // from the last parsed entry, so its click turns it off.
        const int want[] = {6, 1, 1, 2, 0, 1};
        for (int i = 0; i < 6; i++) {
            pt::click(d, clicks[i].first);
            EXPECT_EQ(*clicks[i].second, want[i]) << clicks[i].first;
        }
        // A click on a disabled control reports false and must not change the mode, which is still
        // 1 in the saved entry.
        EXPECT_FALSE(pt::click(d, cfgent::Arrayed));                 // disabled
        pt::type_into(d, cfgent::File, "/x.kmx");
        pt::click(d, cfgent::Ok);
    });
    run();
    EXPECT_EQ(get("Global", "NoOfEntries"), "4");
    // The limited values are saved, not the texts: mode 1, size 32 by 32 from "31" and "-7",
    // duration 15 from "16", object defaults 1, zoom 2, fast zoom 0, camera 0,30,-90 and light
    // 359,-30,-12.
    EXPECT_EQ(entries(4)[3], "/x.kmx 1,32,32,15,1,2,0,0,30,-90,359,-30,-12");
}

TEST_F(SettingsTest, EditChangesTheEntryOfTheSelectedRowUnderTheSameCaption) {
    write_ini(kInstalled);
    pt::script_dialog([this](Dialog* d) {
        pt::click(d, pref::Delete);                                // row 0 gone: entry 0 is an empty slot
        // With entry 0 deleted, rows 0 and 1 stand for entries 1 and 2. Using the row number as
        // the entry number would open TORUSF here instead of HEARTFG.
        pt::select_row(d, pref::List, 1);                        // HEARTFG, entry 2
        pt::click(d, pref::Edit);
        EXPECT_EQ(rows(d), (std::vector<std::string>{"/opt/kmx/SAMPLES/TORUSF.KMX", "/opt/kmx/hearts.kmx"}));
        // Opens the third script, which types a duration of 3 and leaves with Escape. The 7
        // accepted in the first edit must survive, as the fourth parameter in the saved file
        // shows.
        pt::click(d, pref::Edit);                                // again, then Cancel: unchanged
        EXPECT_EQ(rows(d)[1], "/opt/kmx/hearts.kmx");
        pt::click(d, pref::Ok);
    });
    pt::script_dialog([](Dialog* d) {
        EXPECT_EQ(plat::caption(d), "Add KMX File");
        EXPECT_EQ(plat::item_text(d, cfgent::File), "/opt/kmx/SAMPLES/HEARTFG.KMX");
        EXPECT_EQ(plat::item_text(d, cfgent::SizeX), "450");
        pt::type_into(d, cfgent::File, "/opt/kmx/hearts.kmx");
        pt::type_into(d, cfgent::Duration, "7");
        pt::click(d, cfgent::Ok);
    });
    pt::script_dialog([](Dialog* d) {
        // Proves that the second edit starts from what the first one accepted and not from the
        // values in the INI.
        EXPECT_EQ(plat::item_text(d, cfgent::Duration), "7");
        pt::type_into(d, cfgent::Duration, "3");
        pt::press_key(d, pt::Key::Escape);
    });
    run();
    EXPECT_EQ(entries(2), (std::vector<std::string>{
                              "/opt/kmx/SAMPLES/TORUSF.KMX 2,400,400,1,0,1,1,0,10,0,270,10,45",
                              "/opt/kmx/hearts.kmx 2,450,450,7,0,3,1,0,10,10,0,0,0",
                          }));
}

TEST_F(SettingsTest, EditAndDeleteWithNoRowDoNothing) {
    write_ini(kInstalled);
    const std::string before = bytes();
    pt::script_dialog([this](Dialog* d) {
        pt::select_row(d, pref::List, -1);                       // the selection cleared
        // The value -1 means that no row is selected, and both buttons have to test for it before
        // they use it as an index.
        EXPECT_EQ(nSelection, -1);
        pt::click(d, pref::Edit);
        pt::click(d, pref::Delete);
        EXPECT_EQ(rows(d).size(), 3u);
        pt::select_row(d, pref::List, 2);
        // Deleting the last row leaves the selection at 2 with only rows 0 and 1 left. An index
        // past the end is therefore a normal state that Delete and Edit must ignore.
        pt::click(d, pref::Delete);
        pt::click(d, pref::Delete);                                // row 2 no longer exists
        pt::click(d, pref::Edit);
        EXPECT_EQ(rows(d).size(), 2u);
        pt::click(d, pref::Ok);
    });
    run();
    EXPECT_EQ(pt::dialogs_run().size(), 1u);
    EXPECT_EQ(get("Global", "NoOfEntries"), "2");
    // Guards the test itself: OK did write, so the count above does not come from an untouched
    // file.
    EXPECT_NE(bytes(), before);
}

TEST_F(SettingsTest, AddRefusesAHundredEntriesAndSaysSo) {
    // Fills every slot, keys 000 to 099, so that the first Add has no place to put an entry.
    std::string ini = "[Global]\nNoOfEntries=100\n[Entries]\n";
    for (int i = 0; i < 100; i++)
        ini += key("EntryFN", i) + "=/s/" + std::to_string(i) + ".kmx\n" + key("EntryPM", i) + "=3,64,64,1,0,1,0,0,0,0,0,0,0\n";
    write_ini(ini);
    pt::script_dialog([this](Dialog* d) {
        // No entry dialog may open here. Only one script for it is queued, and this click would
        // use it up before the Add that is meant to succeed.
        pt::click(d, pref::Add);
        EXPECT_EQ(plat::item_text(d, pref::Message), kPlaylistFull);
        EXPECT_EQ(rows(d).size(), 100u);
        pt::select_row(d, pref::List, 10);
        pt::click(d, pref::Delete);                                // a slot is free again
        pt::click(d, pref::Add);
        EXPECT_EQ(plat::item_text(d, pref::Message), "");
        EXPECT_EQ(rows(d).size(), 100u);
        // The new entry is shown last and not in the place of the deleted row 10.
        EXPECT_EQ(rows(d).back(), "/s/new.kmx");
        pt::click(d, pref::Add);
        EXPECT_EQ(plat::item_text(d, pref::Message), kPlaylistFull);
        pt::click(d, pref::Ok);
    });
    pt::script_dialog([](Dialog* d) {
        pt::type_into(d, cfgent::File, "/s/new.kmx");
        pt::click(d, cfgent::Ok);
    });
    run();
    EXPECT_EQ(get("Global", "NoOfEntries"), "100");
    // On writing, the entries after the gap move down by one: 11 becomes 010, 99 becomes 098, and
    // the new entry takes 099.
    EXPECT_EQ(get("Entries", "EntryFN010"), "/s/11.kmx");
    EXPECT_EQ(get("Entries", "EntryFN099"), "/s/new.kmx");
}

TEST_F(SettingsTest, BrowseTakesOnlyAnExistingSceneAndPathsAreNotCut) {
    write_ini(kInstalled);
    // The name is at least 94 characters before its folder is counted, and the file is really
    // created because Browse accepts only a file that exists.
    const std::string longname = dir.file(std::string(90, 'n') + ".kmx");
    std::ofstream(longname) << "scene";
    // The answers are used in the order given, one for each press of Browse.
    pt::answer_file_dialog(dir.file("missing.kmx"));
    pt::answer_file_dialog(longname);
    pt::script_dialog([](Dialog* d) {
        pt::click(d, pref::Add);
        pt::click(d, pref::Ok);
    });
    pt::script_dialog([&](Dialog* d) {
        pt::click(d, cfgent::Browse);
        // The file dialog returned a path that does not exist, so neither the text box nor nentn
        // may take it over.
        EXPECT_EQ(plat::item_text(d, cfgent::File), "");
        EXPECT_EQ(nentn, "");
        pt::click(d, cfgent::Browse);
        EXPECT_EQ(plat::item_text(d, cfgent::File), longname);
        EXPECT_EQ(nentn, longname);
        pt::click(d, cfgent::Ok);
    });
    run();
    ASSERT_EQ(pt::file_requests().size(), 2u);
    EXPECT_EQ(pt::file_requests()[0].owner, "CFGENT");
    EXPECT_EQ(pt::file_requests()[0].filter.description, "KMXs");
    EXPECT_EQ(pt::file_requests()[0].filter.pattern, "*.kmx");
    EXPECT_EQ(pt::file_requests()[0].options, plat::kHideReadOnly | plat::kPathMustExist | plat::kFileMustExist);
    // Checks the premise of the next line: the path must be longer than 63 characters for its full
    // return from the INI to prove anything.
    ASSERT_GT(longname.size(), 63u);
    EXPECT_EQ(get("Entries", "EntryFN003"), longname);
}

#ifndef _WIN32
TEST_F(SettingsTest, HelpButtonsOpenTheHelpFileOfTheInstallDirectory) {
    write_ini(kInstalled);
    // Set after the INI was written, which still names /opt/kmx. The expected path shows that Help
    // uses the global, and that opening the dialogs does not read it again from the file.
    instdir = "/opt/My Saver";
    pt::script_dialog([](Dialog* d) {
        pt::click(d, pref::Help);
        pt::click(d, pref::Add);
        pt::click(d, pref::Setup);
        pt::click(d, pref::Cancel);
    });
    // This script belongs to Add and the next one to Setup, the order in which the first script
    // presses them. Each of the three dialogs asks for help once.
    pt::script_dialog([](Dialog* d) { pt::click(d, cfgent::Help), pt::click(d, cfgent::Cancel); });
    pt::script_dialog([](Dialog* d) { pt::click(d, diaset::Help), pt::click(d, diaset::Cancel); });
    run();
    // The arguments are compared as a list, so the space in the folder must stay inside one
    // argument.
    ASSERT_EQ(pt::spawns().size(), 3u);
    for (const auto& s : pt::spawns())
        EXPECT_EQ(s.argv, (std::vector<std::string>{"xdg-open", "/opt/My Saver/KALMIRAX.HLP"}));
}
#endif

TEST_F(SettingsTest, SettingsModeRunsTheDialogAndEndsOnTheNextMessage) {
    write_ini(kInstalled);
    pt::script_dialog([](Dialog* d) {
        EXPECT_EQ(plat::caption(d), "Kalmirax");
        pt::type_into(d, pref::Speed, "15");
        pt::click(d, pref::Ok);
    });
    // Goes through the program's start instead of calling the dialog directly. AppInit returns
    // only after the dialog has ended, so its result and the INI can be checked at once.
    ASSERT_TRUE(AppInit(""));
    EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"DIALOGPREF"}));
    EXPECT_EQ(get("Global", "Speed"), "15");
    // The program's window is destroyed while messages are handled, so the queue has to be pumped
    // before the window can be expected gone.
    plat::testing::pump();
    EXPECT_FALSE(plat::is_window(hwndApp));
}

// Nothing overlaps: each control lies inside the dialog, no two controls
// share pixels, and a frame holds a control wholly or not at all.
// The preview pane plays the selected entry at the saver's frame rate,
// fitted to the pane (230 x 176), follows the selection, the speed and the
// entry dialog's parameters as they are typed, and changes nothing the
// dialog saves: Cancel leaves the INI byte for byte, Add still starts from
// the last parsed entry.
TEST_F(SettingsTest, PreviewPlaysTheSelectedEntryFittedAndWritesNothing) {
    const std::string data = std::string(KMX_BINARY_DIR) + "/data/";
    // The scenes are made by the build, so a tree without them skips the test instead of failing
    // it.
    if (access((data + "TORUSF.KMX").c_str(), R_OK) != 0 || access((data + "SPHEREF.KMX").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the sample scenes are not built";
    // The three entries differ where the pane must react: a square size, a wide size, and a full
    // screen entry whose scene file does not exist.
    const std::string ini = "[Misc]\nNormal=1\nMapsDirectory=" + data + "\nBackgroundMap=" + data +
                            "BGROUND.BMP\n[Entries]\nEntryFN000=" + data + "TORUSF.KMX\n"
                            "EntryPM000=3,350,350,1,0,1,0,0,10,0,0,0,0\nEntryFN001=" + data + "SPHEREF.KMX\n"
                            "EntryPM001=3,400,200,1,0,1,0,0,-10,0,0,0,0\nEntryFN002=/nowhere/GONE.KMX\n"
                            "EntryPM002=6,200,200,1,0,1,0,0,0,0,0,0,0\n[Global]\nNoOfEntries=3\nSpeed=10\n";
    write_ini(ini);
    // SetUp pointed both paths at /opt/kmx; the preview needs the folder that holds the built
    // scenes.
    mapsdir = data;
    sbackgroundbmp = data + "BGROUND.BMP";
    framebuf_halftone();                // the palette the program's start loads
    // Counts the pixels with at least one channel above zero, three bytes to a pixel. It tells a
    // drawn scene from a black pane without depending on exact colours.
    auto lit = [](const pt::PreviewShown& s) {
        int n = 0;
        for (size_t i = 0; i < s.rgb.size(); i += 3) n += (s.rgb[i] | s.rgb[i + 1] | s.rgb[i + 2]) != 0;
        return n;
    };
    // Lets the entry dialog's script look at the pane of the playlist dialog, which is still open
    // beneath it.
    Dialog* playlist = nullptr;
    pt::script_dialog([&](Dialog* d) {
        playlist = d;
        EXPECT_EQ(pt::item_timer(d, pref::Preview), 100u);          // 10 frames a second
        // Opening the dialog draws nothing yet; the first frame comes with the first tick of the
        // timer.
        EXPECT_EQ(pt::preview_shown(d, pref::Preview).frames, 0);
        EXPECT_EQ(pt::tick_timers(d), 1);
        const pt::PreviewShown first = pt::preview_shown(d, pref::Preview);
        // The height decides: 176/350 is less than 230/350, so both sides become 176.
        EXPECT_EQ(first.width, 176);                                 // 350 x 350 into 230 x 176
        EXPECT_EQ(first.height, 176);
        EXPECT_GT(lit(first), 176 * 176 / 10);
        pt::tick_timers(d);
        const pt::PreviewShown second = pt::preview_shown(d, pref::Preview);
        EXPECT_EQ(second.frames, 2);
        EXPECT_NE(second.rgb, first.rgb);                            // the camera turns
        // The entry parameters the dialogs edit are as Init left them.
        EXPECT_EQ(entry_parameters(), "6,200,200,1,0,1,0,0,0,0,0,0,0");

        pt::select_row(d, pref::List, 1);
        pt::tick_timers(d);
        const pt::PreviewShown other = pt::preview_shown(d, pref::Preview);
        // The width decides here: 230/400 is 0.575, which makes the height 115. The size is then
        // cut to 14 x 16 = 224 and 28 x 4 = 112.
        EXPECT_EQ(other.width, 224);                                 // 400 x 200: 230 x 115, then 16 x 4
        EXPECT_EQ(other.height, 112);
        EXPECT_GT(lit(other), 0);

        pt::type_into(d, pref::Speed, "5");
        // The interval follows the typed speed at once: 1000 ms / 5 = 200.
        EXPECT_EQ(pt::item_timer(d, pref::Preview), 200u);

        // A scene that is not there: black; full screen is the whole pane (230 cut to 16s).
        pt::select_row(d, pref::List, 2);
        pt::tick_timers(d);
        const pt::PreviewShown gone = pt::preview_shown(d, pref::Preview);
        EXPECT_EQ(gone.width, 224);
        EXPECT_EQ(gone.height, 176);
        EXPECT_EQ(lit(gone), 0);

        pt::select_row(d, pref::List, 0);
        pt::click(d, pref::Edit);                                    // its script below
        pt::tick_timers(d);                                          // cancelled: the saved entry again
        // The edited entry was 48 wide, so 176 shows that the cancelled parameters no longer play.
        EXPECT_EQ(pt::preview_shown(d, pref::Preview).width, 176);
        pt::click(d, pref::Cancel);
    });
    pt::script_dialog([&](Dialog* d) {
        // The entry as it is being edited plays in the pane under this dialog.
        pt::type_into(d, cfgent::SizeX, "100");
        // The pane's timer must go on while the entry dialog is open over it.
        EXPECT_EQ(pt::tick_timers(d), 1);
        const pt::PreviewShown edited = pt::preview_shown(playlist, pref::Preview);
        EXPECT_EQ(edited.width, 48);                                 // 100 x 350: 50 x 176, then 16 x 4
        EXPECT_EQ(edited.height, 176);
        pt::click(d, cfgent::Cancel);
    });
    EXPECT_EQ(run(), 0);
    // Speed was typed over and an entry was edited, so this also covers what the preview took from
    // both before Cancel.
    EXPECT_EQ(bytes(), ini);
    EXPECT_EQ(pt::dialogs_run(), (std::vector<std::string>{"DIALOGPREF", "CFGENT"}));
}

// The pane shows the saver's own frames: its third frame is, through the
// palette, byte for byte the third frame kmx render draws of the same entry
// at the pane's fitted size.
TEST_F(SettingsTest, PreviewFramesAreTheRenderersFrames) {
    const std::string data = std::string(KMX_BINARY_DIR) + "/data/";
    if (access((data + "TORUSF.KMX").c_str(), R_OK) != 0) GTEST_SKIP() << "the sample scenes are not built";
    // One string feeds both the INI and the renderer's --entry, so the two sides cannot drift
    // apart.
    const std::string pm = "3,350,350,1,0,1,0,0,10,20,270,10,45";
    write_ini("[Global]\nNoOfEntries=1\nSpeed=10\n[Entries]\nEntryFN000=" + data + "TORUSF.KMX\nEntryPM000=" +
              pm + "\n");
    mapsdir = data;
    sbackgroundbmp = data + "BGROUND.BMP";
    framebuf_halftone();
    // Copied out of the script, because the dialog and its pane are gone once run() returns.
    pt::PreviewShown third;
    pt::script_dialog([&](Dialog* d) {
        for (int i = 0; i < 3; i++) pt::tick_timers(d);
        third = pt::preview_shown(d, pref::Preview);
        pt::click(d, pref::Cancel);
    });
    run();
    // The renderer below is told to draw at 176x176, so the pane must have been fitted to that
    // size for the bytes to be comparable.
    ASSERT_EQ(third.width, 176);
    ASSERT_EQ(third.height, 176);
    const RunResult r = kmxrender(dir.path(), {data + "TORUSF.KMX", "--entry", pm, "--size", "176x176", "--frames", "3",
                                               "--maps", data, "--background", data + "BGROUND.BMP", "--threads",
                                               "1", "--out", dir.file("third.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    Ppm shot;
    ASSERT_TRUE(read_ppm(dir.file("third.ppm"), shot));
    EXPECT_TRUE(shot.rgb == third.rgb);
}

TEST_F(SettingsTest, LayoutsDoNotOverlap) {
    struct Rect {
        int x0, y0, x1, y1;
    };
    auto rect = [](const plat::ControlTemplate& c) { return Rect{c.x, c.y, c.x + c.w, c.y + c.h}; };
    // Touching edges do not count as overlap: a control that ends at x 10 and one that starts at x
    // 10 share no pixel, since x1 and y1 lie just outside.
    auto meet = [](Rect a, Rect b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; };
    // Here equal edges are allowed, so a control may reach the border of its frame or of the
    // dialog.
    auto holds = [](Rect a, Rect b) { return a.x0 <= b.x0 && b.x1 <= a.x1 && a.y0 <= b.y0 && b.y1 <= a.y1; };
    for (const plat::DialogTemplate* t : {&dialogpref_template(), &cfgent_template(), &diaset_template()}) {
        SCOPED_TRACE(t->name);
        int defaults = 0;
        for (size_t i = 0; i < t->controls.size(); i++) {
            const auto& a = t->controls[i];
            SCOPED_TRACE(a.text + " " + std::to_string(a.id));
            EXPECT_TRUE(holds({0, 0, t->width, t->height}, rect(a)));
            if (a.style & plat::kDefault) defaults++;
            for (size_t j = i + 1; j < t->controls.size(); j++) {
                const auto& b = t->controls[j];
                // An id of zero or more must be unique within its dialog, because the controls are
                // looked up by it. Negative ids may repeat.
                if (a.id >= 0) { EXPECT_NE(a.id, b.id); }
                const bool fa = a.type == plat::ControlType::Frame, fb = b.type == plat::ControlType::Frame;
                if (meet(rect(a), rect(b))) {
                    // The only overlap allowed is a frame that holds the other control wholly. Two
                    // other controls that meet fail, and so does one that crosses a frame's
                    // border.
                    EXPECT_TRUE((fa && holds(rect(a), rect(b))) || (fb && holds(rect(b), rect(a))))
                        << "overlaps " << b.text << " " << b.id;
                }
                if (fa && holds(rect(a), rect(b))) { EXPECT_LT(i, j); }   // drawn before what it holds
            }
        }
        // Each dialog has exactly one default button, so Enter has one clear meaning.
        EXPECT_EQ(defaults, 1);
    }
    // The frames and what they hold.
    auto frame_of = [](const plat::DialogTemplate& t, int id) {
        // Joins the texts of all frames that hold the control, in template order. ZoomNone lies in
        // two and gives "Object Animation/Zoom", so the outer frame must be listed before the
        // inner one.
        std::string in;
        for (const auto& f : t.controls) {
            if (f.type != plat::ControlType::Frame) continue;
            for (const auto& c : t.controls)
                if (c.id == id && f.x <= c.x && c.x + c.w <= f.x + f.w && f.y <= c.y && c.y + c.h <= f.y + f.h)
                    in += (in.empty() ? "" : "/") + f.text;
        }
        return in;
    };
    const auto& cfg = cfgent_template();
    using namespace cfgent;
    for (int id : {Bounce, BounceReverse, Center, Random, Arrayed, FullScreen})
        EXPECT_EQ(frame_of(cfg, id), "Screen Animation");
    for (int id : {ZoomNone, ZoomX2, ZoomX3, ZoomFast}) EXPECT_EQ(frame_of(cfg, id), "Object Animation/Zoom");
    for (int id : {CameraAngle, CameraSpeed, CameraAltitude}) EXPECT_EQ(frame_of(cfg, id), "Object Animation/Camera");
    for (int id : {LightAngle, LightSpeed, LightAltitude}) EXPECT_EQ(frame_of(cfg, id), "Object Animation/Light");
    EXPECT_EQ(frame_of(cfg, ObjectDefaults), "Object Animation");
    // These controls lie in no frame at all, which gives the empty string.
    for (int id : {File, Duration, SizeX, SizeY}) EXPECT_EQ(frame_of(cfg, id), "");
}

}  // namespace
}  // namespace kmx::test
