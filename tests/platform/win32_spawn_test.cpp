// The Windows command line of a program start: every argument arrives as
// it was given (spaces, quotes, backslashes, "&"), and a batch file, which
// the command interpreter would read again, is never started.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "io/system.h"
#include "platform/spawn.h"
#include "platform/win32.h"

namespace kmx::plat {
namespace {

std::vector<std::string> split(const std::wstring& line) {
    // The program name first, as a real command line has it.
    const std::wstring full = L"prog.exe " + line;
    int n = 0;
    wchar_t** w = CommandLineToArgvW(full.c_str(), &n);
    std::vector<std::string> out;
    for (int i = 1; i < n; i++) out.push_back(io::narrow(w[i]));
    LocalFree(w);
    return out;
}

TEST(WindowsCommandLine, QuotedByTheRunTimesRules) {
    const struct {
        std::string arg;
        std::wstring quoted;
    } cases[] = {
        {"plain", L"plain"},
        {"", L"\"\""},
        {"my saver & calc", L"\"my saver & calc\""},
        {"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {"C:\\dir\\", L"C:\\dir\\"},                        // no blank: as it is
        {"C:\\my dir\\", L"\"C:\\my dir\\\\\""},            // the closing quote stays one
        {"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(windows_command_line({c.arg}), c.quoted);
        EXPECT_EQ(split(windows_command_line({c.arg})), std::vector<std::string>{c.arg});
    }
}

TEST(WindowsCommandLine, EveryArgumentRoundTrips) {
    const std::vector<std::string> args = {
        "C:\\Program Files\\my saver & calc\\kalmirax.exe", "/S", "a\"b", "\\\\server\\share\\",
        "tab\there", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\"", "\\", "\\\"", "x y\\",
    };
    EXPECT_EQ(split(windows_command_line(args)), args);
}

TEST(WindowsStart, MissingProgramsAndBatchFilesAreNotStarted) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_program("C:\\no\\such\\program.exe", {"program.exe"}), -1);
    EXPECT_EQ(run_program("C:\\windows\\setup.bat", {"setup.bat", "& calc"}), -1);
    EXPECT_EQ(run_program("C:\\x\\run.CMD", {}), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("a batch file is not started"), std::string::npos) << err;
}

}  // namespace
}  // namespace kmx::plat
#endif
