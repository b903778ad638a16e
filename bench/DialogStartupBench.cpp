// Start-up and idle cost of the update dialog, offscreen: time from process
// start to the status line's first paint, resident memory, and CPU time per
// idle poll tick. Prints figures and their ratio to the goals; asserts nothing.
#include "dialog/FW_Dialog.h"
#include "window/GuiBindings.h"
#include "window/qt/QtTypes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Milliseconds since this process started, from the kernel's start time.
double MsSinceProcessStart()
{
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;  // field 22: start time in clock ticks after boot
    const double startTicks = std::stod(field);
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return uptime * 1000.0 - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class FirstPaint : public QObject {
public:
    double atMs = -1;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && atMs < 0)
            atMs = MsSinceProcessStart();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    InstallGuiMessageBoxes();

    CFW_Dialog dialog;
    FirstPaint firstPaint;
    if (!dialog.Create())
        return 1;
    QWidget* status = WidgetOf(dialog.m_progressCtrl->GetSafeHwnd());
    status->installEventFilter(&firstPaint);
    status->update();
    QElapsedTimer wait;
    wait.start();
    while (firstPaint.atMs < 0 && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    constexpr int kTicks = 300;
    const double cpuBefore = CpuMs();
    for (int i = 0; i < kTicks; ++i)
        dialog.OnTimer(dialog.m_timerId);
    const double perTick = (CpuMs() - cpuBefore) / kTicks;
    const double rssMiB = double(ResidentKiB()) / 1024.0;

    // Where an idle tick's time goes: the two route polls on their own.
    double cpu = CpuMs();
    for (int i = 0; i < kTicks; ++i)
        dialog.m_samba.FindBootloaderPort();
    const double perPortScan = (CpuMs() - cpu) / kTicks;
    cpu = CpuMs();
    for (int i = 0; i < kTicks; ++i) {
        dialog.m_usb.CloseDevice();
        dialog.m_usb.OpenDevice();
    }
    const double perUsbScan = (CpuMs() - cpu) / kTicks;

    std::printf("start to first paint : %8.1f ms   goal 100 ms   ratio %.2f\n", firstPaint.atMs, firstPaint.atMs / 100.0);
    std::printf("resident memory      : %8.1f MiB  goal 30 MiB   ratio %.2f\n", rssMiB, rssMiB / 30.0);
    std::printf("CPU per idle tick    : %8.3f ms   goal 0.2 ms   ratio %.2f  (%d ticks)\n", perTick, perTick / 0.2,
                kTicks);
    std::printf("  of which port scan : %8.3f ms, USB scan %.3f ms\n", perPortScan, perUsbScan);
    return 0;
}
