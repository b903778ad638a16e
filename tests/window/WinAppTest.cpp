// The program's start: AfxWinMain sets up the window system before
// InitInstance, runs the message loop, and ends with ExitInstance's code. The
// tests run inside InitInstance of a test application.
#include "platform/MessageBox.h"
#include "window/WinApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(AfxWinMain, StartsAWidgetApplicationWithTheCommandLine)
{
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_TRUE(QCoreApplication::arguments().value(0).endsWith(QStringLiteral("window_start_tests")));
}

TEST(AfxWinMain, NamesTheDesktopEntryAfterTheAppId)
{
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.verdane.StartTest"));
}

// The boxes are real windows, and Qt's own texts in them are in the user's
// language (the test runs under zh_CN.UTF-8).
TEST(AfxWinMain, InstallsRealBoxesSpeakingTheUsersLanguage)
{
    std::string title, text, ok;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no message box is up";
        title = box->windowTitle().toStdString();
        text = box->text().toStdString();
        if (box->button(QMessageBox::Ok) != nullptr)
            ok = box->button(QMessageBox::Ok)->text().toStdString();
        box->accept();
    });
    EXPECT_EQ(MessageBoxW("读写USB口出错！", "Error", MB_OK), 1);
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "读写USB口出错！");
    EXPECT_EQ(ok, "确定");
}

// Runs the tests once the window system is up, then lets the loop turn once.
class StartTestApp : public CWinApp {
public:
    StartTestApp(int argc, char** argv) : m_argc(argc), m_argv(argv) { m_pszAppID = "org.verdane.StartTest"; }

    bool InitInstance() override
    {
        testing::InitGoogleTest(&m_argc, m_argv);
        m_result = RUN_ALL_TESTS();
        QTimer::singleShot(0, [this] {
            m_loopRan = true;
            QCoreApplication::quit();
        });
        return true;
    }
    int ExitInstance() override
    {
        if (!m_loopRan) {
            std::fprintf(stderr, "AfxWinMain: the message loop did not run after InitInstance\n");
            return 1;
        }
        return m_result;
    }

private:
    int m_argc;
    char** m_argv;
    int m_result = 1;
    bool m_loopRan = false;
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    StartTestApp app(argc, argv);
    return AfxWinMain(app, argc, argv);
}
