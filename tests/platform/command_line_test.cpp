// The hack conventions of the Linux screen-saver daemons, beside the four
// saver command lines "/s", "-s", "/S" and "-S".
#include <gtest/gtest.h>

#include "platform/command_line.h"

namespace kmx::plat {
namespace {

using Kind = HackCommand::Kind;

TEST(HackCommandLine, RootWindowIdAndTheOptionsADaemonAdds) {
    struct Case {
        std::vector<std::string> args;
        Kind kind;
        bool root;
        unsigned long window;
        const char* display;
    } cases[] = {
        {{"-root"}, Kind::Hack, true, 0, ""},
        {{"--root"}, Kind::Hack, true, 0, ""},
        {{"-window-id", "4194311"}, Kind::Hack, false, 4194311, ""},
        {{"--window-id", "0x40000B"}, Kind::Hack, false, 0x40000B, ""},
        {{"--window-id", "0X40000b"}, Kind::Hack, false, 0x40000B, ""},
        // What the daemon's settings program passes for its preview.
        {{"--root", "--window-id", "0x200F03"}, Kind::Hack, true, 0x200F03, ""},
        // Toolkit options taken and ignored, --display honoured.
        {{"-display", ":3", "-visual", "default", "-root", "-fps", "-install"}, Kind::Hack, true, 0, ":3"},
        {{"--root", "--delay", "20000", "--mono"}, Kind::Hack, true, 0, ""},
        // Not a hack command: the saver command-line rule decides.
        {{"/S"}, Kind::Classic, false, 0, ""},
        {{"/c"}, Kind::Classic, false, 0, ""},
        {{}, Kind::Classic, false, 0, ""},
        {{"-window"}, Kind::Classic, false, 0, ""},
        {{"-visual", "-root"}, Kind::Classic, false, 0, ""},     // "-root" is -visual's value
        // --help and --version win wherever they are.
        {{"--help"}, Kind::Help, false, 0, ""},
        {{"-h"}, Kind::Help, false, 0, ""},
        {{"-root", "-help"}, Kind::Help, true, 0, ""},
        {{"/S", "--version"}, Kind::Version, false, 0, ""},
        // A window number that is none.
        {{"--window-id"}, Kind::Bad, false, 0, ""},
        {{"--window-id", "0"}, Kind::Bad, false, 0, ""},
        {{"--window-id", "12ab"}, Kind::Bad, false, 0, ""},
        {{"--window-id", "-5"}, Kind::Bad, false, 0, ""},
        {{"--window-id", "0x"}, Kind::Bad, false, 0, ""},
        {{"--window-id", "99999999999999999999999"}, Kind::Bad, false, 0, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        const HackCommand h = read_hack_command(c.args);
        EXPECT_EQ(h.kind, c.kind) << line;
        EXPECT_EQ(h.root, c.root) << line;
        EXPECT_EQ(h.window_id, c.window) << line;
        EXPECT_EQ(h.display, c.display) << line;
        EXPECT_EQ(h.error.empty(), c.kind != Kind::Bad) << line << h.error;
    }
    EXPECT_EQ(read_hack_command({"--window-id", "zz"}).error,
              "--window-id needs a window number, decimal or 0x hexadecimal, not \"zz\"");
}

}  // namespace
}  // namespace kmx::plat
