// The launcher on Windows: the desktop's command lines become kalmirax.exe
// in the install directory with the mode kalmirax itself reads; a preview
// starts the preview, not the settings.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "loader/loader.h"

namespace kmx::loader {
namespace {

TEST(WindowsLauncher, EachScreenSaverCommandLine) {
    const std::string dir = "C:\\Users\\A B\\Programs\\my saver & calc";
    const std::string exe = dir + "\\kalmirax.exe";
    const struct {
        const char* cmdline;
        std::vector<std::string> argv;
    } cases[] = {
        {"/s", {exe, "/S"}},       {"/S", {exe, "/S"}},           {"-s", {exe, "/S"}},
        {"", {exe, "/C"}},         {"/c", {exe, "/C"}},           {"/c:4242", {exe, "/c:4242"}},
        {"/p 4242", {exe, "/p", "4242"}}, {"/p:4242", {exe, "/p", "4242"}}, {"/P 17", {exe, "/p", "17"}},
        {"/p", {exe, "/C"}},       {"/p x", {exe, "/C"}},         {"/p 0", {exe, "/C"}},
        {"/s extra", {exe, "/C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmdline);
        const Command cmd = command_for(c.cmdline, dir);
        EXPECT_EQ(cmd.program, exe);
        EXPECT_EQ(cmd.argv, c.argv);
    }
}

}  // namespace
}  // namespace kmx::loader
#endif
