// The dialog layer on the headless backend: templates, procedures, item
// calls, radio groups, keys, nesting, the file-open dialog, the help index.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/dialog_testing.h"
#include "platform/testing.h"
#include "support/tempdir.h"

namespace kmx::plat {
namespace {

namespace t = testing;

// What the procedure heard, one line per message.
std::vector<std::string> heard;

// Procedure shared by several tests. For a Command, w is the control's id and l the kind of event:
// the runs below record 1 when an edit's text changes, 2 when a list row is selected and 0 for a
// click.
long recorder(Dialog* d, DialogMsg m, uintptr_t w, intptr_t l) {
    switch (m) {
    case DialogMsg::Init:
        // Recorded before the edit is filled, so the "cmd 10/1" that filling causes lands after
        // "init" in the list.
        heard.push_back(dialog_name(d) + " init");
        set_item_text(d, 10, "7");      // notifies, as typing would
        check_radio(d, 20, 22, 21);
        break;
    case DialogMsg::Command:
        heard.push_back(dialog_name(d) + " cmd " + std::to_string(w) + "/" + std::to_string(l));
        // The codes 11 and 22 differ from the ids 1 and 2, so a result of 11 from run_dialog shows
        // that the code given to end_dialog came back, not the button's id.
        if (w == 1) end_dialog(d, 11);
        if (w == 2) end_dialog(d, 22);
        break;
    case DialogMsg::Destroy: heard.push_back(dialog_name(d) + " destroy"); break;
    }
    return 1;
}

// The defaults suit a plain enabled control outside the radio groups. A max of 0 sets no length
// limit, which the integer test uses for texts of up to 11 characters.
ControlTemplate c(ControlType type, int id, const char* text, unsigned style = 0, int group = 0,
                  size_t max = 0) {
    ControlTemplate ct;
    ct.type = type;
    ct.id = id;
    ct.text = text;
    ct.style = style;
    ct.radio_group = group;
    ct.max_length = max;
    return ct;
}

// The order of the controls matters: it is the Tab order, the arrow order within a radio group,
// and it puts the edit at controls[1], where ItemIntReadsSignedDecimalOnly changes it. Radio 21
// and button 60 are disabled so that tests can check what skips or refuses them.
DialogTemplate sample(const char* name = "SAMPLE") {
    return {name,
            "Sample",
            300,
            200,
            {
                c(ControlType::Label, -1, "Number"),
                c(ControlType::Edit, 10, "", 0, 0, 5),
                c(ControlType::Frame, -1, "Choice"),
                c(ControlType::Radio, 20, "A", 0, 1),
                c(ControlType::Radio, 21, "B", kDisabled, 1),
                c(ControlType::Radio, 22, "C", 0, 1),
                c(ControlType::Radio, 30, "X", 0, 2),
                c(ControlType::CheckBox, 40, "Tick"),
                c(ControlType::ListBox, 50, ""),
                c(ControlType::Button, 60, "Off", kDisabled),
                c(ControlType::Button, 1, "OK", kDefault),
                c(ControlType::Button, 2, "Cancel"),
            }};
}

// Scripts, file answers and the heard list outlive a single dialog, so each test begins with them
// emptied; the exact counts and lists compared below depend on that.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(Backend::Headless));
        t::reset_dialogs();
        heard.clear();
    }
    void TearDown() override {
        t::reset_dialogs();
        shutdown();
    }
};

TEST_F(DialogTest, ProcedureHearsInitCommandsByIdAndDestroyAfterTheEnd) {
    // The script is queued before run_dialog and plays the user once Init has been handled, which
    // is why the edit already holds "7" here.
    t::script_dialog([](Dialog* d) {
        EXPECT_EQ(item_text(d, 10), "7");
        EXPECT_TRUE(t::type_into(d, 10, "1234567"));     // the edit holds 5 characters
        EXPECT_EQ(item_text(d, 10), "12345");
        EXPECT_EQ(item_text(d, 10, 3), "12");            // capacity counts the terminator
        EXPECT_TRUE(t::click(d, 40));
        EXPECT_TRUE(item_checked(d, 40));
        // Row -1 stands for no row, yet the call succeeds and is still heard as "cmd 50/2".
        EXPECT_TRUE(t::select_row(d, 50, -1));
        EXPECT_FALSE(t::click(d, 60));                   // disabled: nothing heard
        EXPECT_FALSE(t::click(d, 99));                   // no such control
        EXPECT_FALSE(t::click(d, 10));                   // an edit is not clicked
        EXPECT_TRUE(t::click(d, 1));
        EXPECT_FALSE(t::click(d, 2));                    // the dialog has ended
    });
    EXPECT_EQ(run_dialog(sample(), recorder), 11);
    // The first 10/1 comes from set_item_text in Init, the second from type_into, which notifies
    // once for the whole text and not per character. The three refused clicks and the one after
    // the end leave no line.
    const std::vector<std::string> want = {
        "SAMPLE init",   "SAMPLE cmd 10/1", "SAMPLE cmd 10/1", "SAMPLE cmd 40/0",
        "SAMPLE cmd 50/2", "SAMPLE cmd 1/0", "SAMPLE destroy",
    };
    EXPECT_EQ(heard, want);
    // Zero shows that the queued script was really used; without it the expectations inside the
    // lambda would not have run.
    EXPECT_EQ(t::unscripted_dialogs(), 0);
}

TEST_F(DialogTest, ItemIntReadsSignedDecimalOnly) {
    struct Case {
        const char* text;
        bool is_signed;
        bool ok;
        int value;
    };
    // A refused text gives 0 and ok false. Blanks around the number are accepted, a minus sign is
    // refused when is_signed is false, and a value one past INT_MAX is refused, not clamped.
    // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit an int.
    const Case cases[] = {
        {"30", true, true, 30},       {" -45 ", true, true, -45},   {"+7", true, true, 7},
        {"-45", false, false, 0},     {"abc", true, false, 0},      {"12abc", true, false, 0},
        {"", true, false, 0},         {"-", true, false, 0},        {"0x10", true, false, 0},
        {"2147483647", true, true, 2147483647}, {"2147483648", true, false, 0},
        {"-2147483648", true, true, -2147483647 - 1}, {"99999999999", true, false, 0},
    };
    t::script_dialog([&](Dialog* d) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.text);
            set_item_text(d, 10, k.text);
            // Starts as the opposite of the expected flag, so an item_int that left ok untouched
            // would fail the check.
            bool ok = !k.ok;
            EXPECT_EQ(item_int(d, 10, &ok, k.is_signed), k.value);
            EXPECT_EQ(ok, k.ok);
        }
        // This dialog runs with a null procedure, so no recorder answers a button with end_dialog
        // and the script has to end it itself.
        end_dialog(d, 0);
    });
    DialogTemplate wide = sample();
    // Lifts the edit's limit of 5 characters, so that it plays no part with longer texts such as
    // "-2147483648".
    wide.controls[1].max_length = 0;
    run_dialog(wide, nullptr);
}

TEST_F(DialogTest, RadiosAreExclusiveWithinTheirGroupAndKeysActAsOnTheDesktop) {
    t::script_dialog([](Dialog* d) {
        // Init checked 21 (disabled, but the program may check it).
        EXPECT_TRUE(item_checked(d, 21));
        EXPECT_TRUE(t::click(d, 30));                    // another group: 21 stays
        EXPECT_TRUE(item_checked(d, 21));
        EXPECT_TRUE(t::click(d, 20));
        EXPECT_FALSE(item_checked(d, 21));
        EXPECT_TRUE(item_checked(d, 30));
        // Down from A skips the disabled B to C; Down again wraps to A; Up wraps to C.
        EXPECT_TRUE(t::press_key(d, t::Key::Down));
        // An arrow key moves the focus and the check mark together, so 22 is both focused and
        // checked while 20 loses its mark.
        EXPECT_EQ(t::focused_item(d), 22);
        EXPECT_TRUE(item_checked(d, 22));
        EXPECT_FALSE(item_checked(d, 20));
        // Right acts as Down does: from 22, the last radio of group 1, it wraps to 20 and does not
        // enter group 2.
        EXPECT_TRUE(t::press_key(d, t::Key::Right));
        EXPECT_EQ(t::focused_item(d), 20);
        EXPECT_TRUE(t::press_key(d, t::Key::Up));
        EXPECT_EQ(t::focused_item(d), 22);
        // Tab: the check box, the list, then past the disabled button to OK.
        std::vector<int> tabs;
        for (int i = 0; i < 6; i++) {
            t::press_key(d, t::Key::Tab);
            tabs.push_back(t::focused_item(d));
        }
        // The walk starts at 22, where Up left the focus, and wraps from Cancel to the edit.
        EXPECT_EQ(tabs, (std::vector<int>{30, 40, 50, 1, 2, 10}));
        // Drops what Init and the clicks recorded, so the comparison after run_dialog shows the
        // effect of Escape alone and that the later Enter was not heard.
        heard.clear();
        EXPECT_TRUE(t::press_key(d, t::Key::Escape));    // Command 2
        EXPECT_FALSE(t::press_key(d, t::Key::Enter));    // ended
    });
    EXPECT_EQ(run_dialog(sample(), recorder), 22);
    EXPECT_EQ(heard, (std::vector<std::string>{"SAMPLE cmd 2/0", "SAMPLE destroy"}));

    // Enter presses the focused button, else the default one; Escape commands
    // 2 even with no such button.
    struct EnterCase {
        int tabs;                       // from the first control (the edit)
        int focused, code;
    };
    // Tab stops at each enabled radio, not once per group: from the edit the stops are 20, 22, 30,
    // 40, 50, 1 and 2, so five Tabs reach the list and seven reach Cancel. Enter on the edit, a
    // radio or the list falls back to OK, giving 11; on Cancel it presses that button, giving 22.
    const EnterCase enters[] = {{0, 10, 11}, {1, 20, 11}, {5, 50, 11}, {6, 1, 11}, {7, 2, 22}};
    for (const EnterCase& k : enters) {
        SCOPED_TRACE(k.tabs);
        t::script_dialog([&](Dialog* d) {
            for (int i = 0; i < k.tabs; i++) t::press_key(d, t::Key::Tab);
            EXPECT_EQ(t::focused_item(d), k.focused);
            t::press_key(d, t::Key::Enter);
        });
        EXPECT_EQ(run_dialog(sample(), recorder), k.code);
    }
    // The recorder's Init still calls check_radio for 20 to 22, which this dialog lacks; the run
    // must get past that and end normally.
    DialogTemplate bare{"BARE", "Bare", 100, 100, {c(ControlType::Edit, 10, "")}};
    t::script_dialog([](Dialog* d) { t::press_key(d, t::Key::Escape); });
    EXPECT_EQ(run_dialog(bare, recorder), 22);
}

TEST_F(DialogTest, CheckRadioAndListBoxCalls) {
    t::script_dialog([](Dialog* d) {
        // Clears 21, which Init had checked in group 1, and checks 30 in group 2.
        check_radio(d, 20, 30, 30);                      // a range may span groups
        EXPECT_FALSE(item_checked(d, 21));
        EXPECT_TRUE(item_checked(d, 30));
        set_redraw(d, 50, false);
        EXPECT_FALSE(t::redraw_on(d, 50));
        for (const char* r : {"a", "b", "c", "d"}) list_add(d, 50, r);
        set_redraw(d, 50, true);
        EXPECT_TRUE(t::redraw_on(d, 50));
        // Row 2 is "c". Deleting row 0 leaves b, c, d with "c" selected at row 1; deleting that
        // row leaves b, d and a selection of -1.
        list_select(d, 50, 2);
        list_delete(d, 50, 0);                           // above the selection: it follows its row
        EXPECT_EQ(list_selection(d, 50), 1);
        EXPECT_EQ(list_row(d, 50, 1), "c");
        list_delete(d, 50, 1);                           // the selected row: no selection
        EXPECT_EQ(list_selection(d, 50), -1);
        // Both calls must leave the two remaining rows alone, as the count below confirms.
        list_delete(d, 50, 7);                           // no such row
        list_delete(d, 50, -1);
        EXPECT_EQ(list_count(d, 50), 2);
        list_select(d, 50, 2);                           // beyond the rows: none
        EXPECT_EQ(list_selection(d, 50), -1);
        EXPECT_TRUE(t::select_row(d, 50, 1));
        EXPECT_EQ(list_selection(d, 50), 1);
        list_reset(d, 50);
        EXPECT_EQ(list_count(d, 50), 0);
        EXPECT_EQ(list_selection(d, 50), -1);
        set_caption(d, "Other");
        EXPECT_EQ(caption(d), "Other");
        enable_item(d, 60, true);
        EXPECT_TRUE(t::click(d, 60));
        repaint_dialog(d);
        EXPECT_EQ(t::repaints(d), 1);
        end_dialog(d, 5);
    });
    EXPECT_EQ(run_dialog(sample(), recorder), 5);
}

// The outer procedure opens the inner dialog from its command 60.
long outer(Dialog* d, DialogMsg m, uintptr_t w, intptr_t l) {
    // Returns before reaching the recorder, so command 60 itself leaves no line in heard.
    if (m == DialogMsg::Command && w == 60) {
        // The inner dialog runs to its end while this argument is evaluated, so all its lines are
        // in heard before "inner returned" is added.
        heard.push_back("inner returned " + std::to_string(run_dialog(sample("INNER"), recorder, d)));
        return 1;
    }
    // Button 60 is disabled in the template and a click on it would be refused, so it is enabled
    // before the recorder handles Init.
    if (m == DialogMsg::Init) enable_item(d, 60, true);
    return recorder(d, m, w, l);
}

TEST_F(DialogTest, DialogsNestAndUnscriptedOnesEndAtOnce) {
    t::script_dialog([](Dialog* d) {
        t::click(d, 60);
        t::type_into(d, 10, "5");
        t::click(d, 1);
    });
    // Scripts are handed out in the order dialogs open: the first goes to OUTER, this one to INNER
    // when the first script clicks 60.
    t::script_dialog([](Dialog* d) { t::click(d, 2); });
    EXPECT_EQ(run_dialog(sample("OUTER"), outer), 11);
    const std::vector<std::string> want = {
        "OUTER init",    "OUTER cmd 10/1", "INNER init",     "INNER cmd 10/1", "INNER cmd 2/0",
        "INNER destroy", "inner returned 22", "OUTER cmd 10/1", "OUTER cmd 1/0", "OUTER destroy",
    };
    EXPECT_EQ(heard, want);
    EXPECT_EQ(t::dialogs_run(), (std::vector<std::string>{"OUTER", "INNER"}));

    heard.clear();
    // No script is left, so the result is -1 and the dialog is counted as unscripted, but the
    // procedure still hears Destroy.
    EXPECT_EQ(run_dialog(sample(), recorder), -1);
    EXPECT_EQ(t::unscripted_dialogs(), 1);
    EXPECT_EQ(heard.back(), "SAMPLE destroy");
}

TEST_F(DialogTest, FileOpenAnswersMustExistAsAsked) {
    kmx::test::TempDir dir;
    const std::string there = dir.file("scene.kmx");
    std::ofstream(there) << "x";
    struct Case {
        std::string answer;
        unsigned options;
        bool chosen;
    };
    // kPathMustExist asks only for the folder, so a missing file in an existing folder passes and
    // one in "nodir" does not.
    const Case cases[] = {
        {there, kPathMustExist | kFileMustExist, true},
        {dir.file("missing.kmx"), kFileMustExist, false},
        {dir.file("missing.kmx"), kPathMustExist, true},
        {dir.file("nodir/x.kmx"), kPathMustExist, false},
        {dir.path(), kFileMustExist, false},              // a directory is no file
        {"", 0, false},                                   // the user cancels
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        t::answer_file_dialog(k.answer);
        // The output string must keep its old value when nothing is chosen.
        std::string got = "unchanged";
        EXPECT_EQ(open_file_dialog(nullptr, {"KMXs", "*.kmx"}, k.options, &got), k.chosen);
        EXPECT_EQ(got, k.chosen ? k.answer : "unchanged");
    }
    std::string got;
    EXPECT_FALSE(open_file_dialog(nullptr, {"KMXs", "*.kmx"}, 0, &got));   // no answer left
    // Six cases plus the call without an answer: refused and cancelled requests are recorded too.
    ASSERT_EQ(t::file_requests().size(), 7u);
    EXPECT_EQ(t::file_requests()[0].filter.description, "KMXs");
    EXPECT_EQ(t::file_requests()[0].filter.pattern, "*.kmx");
    EXPECT_EQ(t::file_requests()[0].options, kPathMustExist | kFileMustExist);
}

#ifndef _WIN32
TEST_F(DialogTest, HelpIndexStartsTheViewerWithTheFileAsOneArgument) {
    // The blanks and the ";" would split this path or start a second command in a shell; it must
    // arrive as a single argv element.
    const std::string file = "/opt/My Kalmirax; rm -rf ~/KALMIRAX.HLP";
    EXPECT_TRUE(open_help_index(nullptr, file));
    ASSERT_EQ(t::spawns().size(), 1u);
    EXPECT_EQ(t::spawns()[0].argv, (std::vector<std::string>{"xdg-open", file}));
    // The program is given as a path while argv[0] stays the bare name; "/xdg-open" is 9
    // characters long, hence the 9.
    EXPECT_EQ(t::spawns()[0].program.substr(t::spawns()[0].program.size() - 9), "/xdg-open");
    t::set_spawn_result(false);
    EXPECT_FALSE(open_help_index(nullptr, file));
}
#endif

}  // namespace
}  // namespace kmx::plat
