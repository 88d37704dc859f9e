// The main window's message table: the screen-saver input rule, the
// refused screen-saver command, settings mode and the palette messages.
#include "app/shell_fixture.h"

namespace kmx {
namespace {

using plat::Msg;
using test::ShellTest;
namespace pt = plat::testing;

struct Sent {
    Msg msg;
    uintptr_t wparam;
};

TEST_F(ShellTest, SaverInputRule) {
    struct Case {
        const char* name;
        std::vector<Sent> msgs;
        bool ends;
    } cases[] = {
        {"key", {{Msg::KeyDown, 'a'}}, true},
        {"key with Alt", {{Msg::SysKeyDown, 'a'}, {Msg::SysKeyDown, 0}}, false},
        {"two mouse moves", {{Msg::MouseMove, 0}, {Msg::MouseMove, 0}}, false},
        {"third mouse move", {{Msg::MouseMove, 0}, {Msg::MouseMove, 0}, {Msg::MouseMove, 0}}, true},
        {"left button", {{Msg::LeftButtonDown, 0}}, true},
        {"right button", {{Msg::RightButtonDown, 0}}, true},
        {"middle button", {{Msg::MiddleButtonDown, 0}}, false},
        {"character", {{Msg::Char, 'a'}}, false},
        {"activated", {{Msg::Activate, 1}, {Msg::ActivateApp, 1}}, false},
        {"deactivated", {{Msg::Activate, 0}}, true},
        {"another program activated", {{Msg::ActivateApp, 0}}, true},
        {"screen-saver command", {{Msg::SysCommand, plat::kSysCommandScreenSave}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_TRUE(AppInit("/S"));
        for (const Sent& s : c.msgs) pt::inject(hwndApp, s.msg, s.wparam);
        pt::pump();
        EXPECT_EQ(ended(), c.ends);
        if (c.ends) {
            EXPECT_EQ(pt::process_status(), 0);
            EXPECT_GE(plat::cursor_count(), 0);     // shown again on the way out
            EXPECT_EQ(hdcImage, nullptr);           // released by AppExit
        }
    }
}

TEST_F(ShellTest, DirectAnswers) {
    ASSERT_TRUE(AppInit("/S"));
    EXPECT_EQ(plat::send_message(hwndApp, Msg::SysCommand, plat::kSysCommandScreenSave), 1);
    EXPECT_EQ(plat::send_message(hwndApp, Msg::SysCommand, 0xF140 + 1), 0);
    EXPECT_EQ(plat::send_message(hwndApp, Msg::EraseBackground), 1);
    EXPECT_EQ(plat::send_message(hwndApp, Msg::Activate, 0x10001), 0);
    EXPECT_EQ(fAppActive, 1);               // the word parameter
    pt::pump();
    EXPECT_FALSE(ended());
}

TEST_F(ShellTest, SettingsModeIgnoresInputUntilTheDialogEnds) {
    ASSERT_TRUE(AppInit("/c"));
    Configuring = 0;                        // as while the dialog is open
    EXPECT_EQ(plat::send_message(hwndApp, Msg::Activate, 0), 1);
    EXPECT_EQ(fAppActive, 0);
    pt::inject(hwndApp, Msg::ActivateApp, 0);
    pt::pump();
    EXPECT_FALSE(ended());
    Configuring = 1;                        // the dialog has ended
    pt::inject(hwndApp, Msg::Move);
    pt::pump();
    EXPECT_EQ(Configuring, 0);
    EXPECT_TRUE(ended());
}

TEST_F(ShellTest, PaletteRepaintsOnlyWhenEntriesChanged) {
    ASSERT_TRUE(AppInit("/S"));
    plat::realise_palette(hpalApp, hwndApp);
    pt::pump();
    int before = pt::presents(hwndApp);

    // Our own realisation, and another program's that changed nothing.
    pt::inject(hwndApp, Msg::PaletteChanged, plat::as_param(hwndApp));
    pt::inject(hwndApp, Msg::PaletteChanged, 0);
    EXPECT_EQ(plat::send_message(hwndApp, Msg::QueryNewPalette), 0);
    pt::pump();
    EXPECT_EQ(pt::presents(hwndApp), before);

    // Another program takes the slots: ours are put back and the window repainted.
    plat::clear_system_palette();           // tells every window, naming nobody
    pt::pump();
    EXPECT_EQ(pt::presents(hwndApp), before + 1);
    plat::Colour sys[plat::kPaletteSize];
    plat::system_palette(sys);
    EXPECT_EQ(sys[255].red, 255);
    plat::clear_system_palette();
    EXPECT_EQ(plat::send_message(hwndApp, Msg::QueryNewPalette), 1);
    EXPECT_FALSE(ended());
}

}  // namespace
}  // namespace kmx
