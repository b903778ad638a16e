// --version and --help of the programs, run as a shell or the manual page
// generator runs them: with no display at all, and the one build version.
#include <QProcess>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct InfoCase {
    std::string name;
    QString program;
    QString option;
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
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A program that opened a window now would abort for want of an X server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VERDANE_BIN_DIR "/") + row.program, {row.option});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::string out = process.readAllStandardOutput().toStdString();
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
