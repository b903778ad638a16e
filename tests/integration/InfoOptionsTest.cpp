// --version and --help of the programs, run as a shell or the manual page
// generator runs them: with no display at all, and the one build version.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct InfoCase {
    std::string name;
    std::string program;
    std::string option;
    std::string expected;  // the whole of stdout, or a line it holds
    bool whole = true;
};

void PrintTo(const InfoCase& row, std::ostream* out)
{
    *out << row.name;
}

const std::string kVersion = VERDANE_VERSION;

class InfoOption : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoOption, AnswersWithoutADisplay)
{
    const InfoCase& row = GetParam();
    ChildOptions options;
    options.env["DISPLAY"] = std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    // A program that opened a window now would abort for want of an X server.
    options.env["QT_QPA_PLATFORM"] = "xcb";
    options.noInput = true;
    const ChildRun run = RunChild({VERDANE_BIN_DIR "/" + row.program, row.option}, options, std::chrono::seconds(30));
    ASSERT_NE(run.exitCode, -1) << "did not finish";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string& out = run.out;
    if (row.whole)
        EXPECT_EQ(out, row.expected);
    else
        EXPECT_NE(out.find(row.expected), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InfoOption,
    ::testing::Values(
        InfoCase{"DialogVersion", "verdane", "--version", "verdane " + kVersion + "\n"},
        InfoCase{"CliVersion", "verdane-cli", "--version", "verdane-cli " + kVersion + "\n"},
        InfoCase{"SimVersion", "verdane-sim", "--version", "verdane-sim " + kVersion + "\n"},
        InfoCase{"DialogHelp", "verdane", "--help", "Usage: verdane ", false},
        InfoCase{"CliHelp", "verdane-cli", "--help", "Usage: ", false}),
    [](const ::testing::TestParamInfo<InfoCase>& row) { return row.param.name; });

}  // namespace
