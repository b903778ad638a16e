// Start-up: a second copy is refused with its box and brings the running
// copy forward; the first copy runs the dialog until its exit button.
#include "ChildProcess.h"
#include "DialogTestSupport.h"
#include "TestSupport.h"
#include "TestFiles.h"
#include "app/VerdaneApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Keeps the guard's lock and socket in a folder of the test's own.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir()
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_old = old;
        setenv("XDG_RUNTIME_DIR", m_dir.Utf8().c_str(), 1);
    }
    ~ScopedRuntimeDir()
    {
        if (m_old)
            setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    TempFolder m_dir;
    std::optional<std::string> m_old;
};

void SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(AppStart, SecondCopyShowsItsBoxAndBringsTheFirstForward)
{
    ScopedRuntimeDir runtime;
    MessageBoxRecorder boxes;
    InstanceGuard running(CVerdaneApp::GuardName());
    ASSERT_EQ(running.TryAcquire(), InstanceGuard::Result::Acquired);
    int activations = 0;
    running.ListenForActivation([&] { ++activations; });

    CVerdaneApp second;
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.ExitInstance(), 0);
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "实例程序已经运行，请退出！");
    EXPECT_EQ(boxes.Calls()[0].style, unsigned(MB_OK | MB_ICONQUESTION));
    EXPECT_EQ(boxes.Calls()[0].caption, std::optional<std::string>(AfxGetAppName()));
    EXPECT_EQ(second.m_pMainWnd, nullptr) << "no dialog for a second copy";
    SpinUntil([&] { return activations > 0; });
    EXPECT_EQ(activations, 1);
}

TEST(AppStart, RunningProgramKeepsRunningWhenASecondCopyStarts)
{
    ScopedRuntimeDir runtime;
    ScopedConfigHome config;
    ChildOptions options;
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.noInput = true;
    ChildProcess first({VERDANE_BIN_DIR "/verdane"}, options);
    ASSERT_TRUE(first.Started());

    // The first copy listens once it holds the guard. (Taking the guard here
    // to look would turn the starting program into a second copy.)
    InstanceGuard probe(CVerdaneApp::GuardName());
    SpinUntil([&] { return std::filesystem::exists(probe.SocketPath()); });
    ASSERT_EQ(probe.TryAcquire(), InstanceGuard::Result::HeldElsewhere);

    MessageBoxRecorder boxes;
    CVerdaneApp second;
    EXPECT_FALSE(second.InitInstance());
    second.ExitInstance();
    EXPECT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(first.Wait(std::chrono::milliseconds(500)), -1) << "the first copy keeps its dialog";
    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait(std::chrono::seconds(10)), 128 + SIGKILL);
    // Once it has gone, a new copy may take the guard.
    EXPECT_EQ(probe.TryAcquire(), InstanceGuard::Result::Acquired);
}

// VERDANE_TRACE=FILE: the dialog, finding a simulated printer by itself,
// writes its conversation with the ROM monitor into FILE.
TEST(AppStart, TraceFromTheEnvironment)
{
    ScopedRuntimeDir runtime;
    ScopedConfigHome config;
    TempFolder dir;
    const std::string trace = dir.File("trace.txt");
    ChildOptions options;
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["VERDANE_TRACE"] = trace;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.noInput = true;
    ChildProcess sim({VERDANE_BIN_DIR "/verdane-sim", "--chip", "sam4s4", "--", VERDANE_BIN_DIR "/verdane"}, options);
    ASSERT_TRUE(sim.Started());
    const auto identified = [&] { return ReadFile(trace).find("< word 0x28AB09E0\n") != std::string::npos; };
    for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !identified() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim.Signal(SIGTERM);
    sim.Wait(std::chrono::seconds(30));
    const std::string text = ReadFile(trace);
    EXPECT_EQ(text.rfind("# verdane protocol trace by verdane " VERDANE_VERSION ", started ", 0), 0u) << text;
    EXPECT_NE(text.find(" samba /dev/ttyACM0 > N#\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" samba /dev/ttyACM0 > w400E0740,#\n"), std::string::npos) << text;
    EXPECT_TRUE(identified()) << text;
}

}  // namespace
