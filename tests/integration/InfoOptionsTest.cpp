// --version and --help of the programs, run as a shell or the manual page
// generator runs them: with no display at all, and the one build version;
// and what they refuse, said in one line.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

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

// What the programs refuse: one clear line on stderr and a non-zero exit,
// never a toolkit's abort, with no display and with an argument they do not
// take.
struct RefusalCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    bool display;  // a display is there (it is never reached: the answer comes first)
    int exitCode;
    std::vector<std::string> pieces;  // what the one line on stderr holds
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsOneLineAndAnExitCode)
{
    const RefusalCase& row = GetParam();
    ChildOptions options;
    options.env["DISPLAY"] = row.display ? std::optional<std::string>(":99") : std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    options.env["QT_QPA_PLATFORM"] = std::nullopt;
    options.noInput = true;
    std::vector<std::string> argv{VERDANE_BIN_DIR "/" + row.program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ChildRun run = RunChild(argv, options, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    for (const std::string& piece : row.pieces)
        EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " in " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Refusal,
    ::testing::Values(
        RefusalCase{"DialogWithoutADisplay", "verdane", {}, false, 69,
                    {"verdane: the dialog needs a display", "DISPLAY", "verdane-cli"}},
        RefusalCase{"DialogUnknownOption", "verdane", {"--bogus"}, true, 64,
                    {"verdane: unknown option '--bogus'", "see verdane --help"}},
        RefusalCase{"DialogUnknownOptionWithoutADisplay", "verdane", {"--bogus"}, false, 64,
                    {"unknown option '--bogus'"}},
        RefusalCase{"DialogArgumentAfterHelp", "verdane", {"--help", "now"}, true, 64,
                    {"unexpected argument 'now'"}},
        RefusalCase{"CliUnknownCommand", "verdane-cli", {"bogus"}, false, 64,
                    {"verdane-cli: wrong command line: unknown command bogus; the commands are ", "list", "flash",
                     "(see verdane-cli --help)"}},
        RefusalCase{"CliUnknownOptionForACommand", "verdane-cli", {"--bogus"}, false, 64,
                    {"unknown option --bogus; the commands are ", "list", "flash"}},
        RefusalCase{"CliNoCommand", "verdane-cli", {}, false, 64, {"no command given; the commands are "}}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

}  // namespace
