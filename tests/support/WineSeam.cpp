// The Windows programs under Wine with the test seam (WineSeam.h).
#include "WineSeam.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The Windows build folder, fixed when the tests are compiled.
const fs::path kWindowsBuild = VERDANE_WINDOWS_BUILD_DIR;

std::string Prefix()
{
    // An unset WINEPREFIX gives "", which Available takes as no seam.
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix ? prefix : "";
}

// Each seam's USB device has its own pipe, named as a device path so the
// route's texts match it and the updater opens it as it opens a device.
std::string PipeDevicePath()
{
    // The process id plus a per-process count keeps pipe names distinct across seams and across
    // test programs; the device-path text is appended after the pipe name.
    static int count = 0;
    return "\\\\.\\pipe\\verdane-seam-" + std::to_string(::getpid()) + "-" + std::to_string(++count) +
           "\\\\?\\usb#vid_03eb&pid_5730#seam#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

}  // namespace

bool WineSeam::Available()
{
    return !Prefix().empty() && fs::exists(kWindowsBuild / "bin/verdane-cli.exe") &&
           fs::exists(kWindowsBuild / "test-seam/setupapi.dll");
}

// The programs are linked into the seam's folder (the loader takes the
// stand-in from a program's own folder); the applets' folder is shared.
WineSeam::WineSeam(bool applets)
{
    std::error_code ec;
    // Each .exe of the build's bin folder is hard-linked, not copied, into this seam's own folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(kWindowsBuild / "bin", ec))
        if (entry.path().extension() == ".exe")
            fs::create_hard_link(entry.path(), m_dir.Path() / entry.path().filename(), ec);
    if (applets)
        fs::create_directory_symlink(kWindowsBuild / "bin/tcl_lib", m_dir.Path() / "tcl_lib", ec);
    fs::copy_file(kWindowsBuild / "test-seam/setupapi.dll", m_dir.Path() / "setupapi.dll", ec);
    // Writes an empty devices file, so the programs find one before any device is added.
    WriteDevices();
}

WineSeam::~WineSeam()
{
    RemoveDevices();
}

bool WineSeam::WriteDevices() const
{
    std::string text;
    for (const std::string& line : m_devices)
        text += line + "\n";
    return WriteFile(m_dir.File("devices.txt"), text);
}

bool WineSeam::AddComPort(int number, const std::string& pty, const std::string& hardwareId)
{
    const fs::path link = fs::path(Prefix()) / "dosdevices" / ("com" + std::to_string(number));
    std::error_code ec;
    // An earlier link for the same COM number is removed first, because create_symlink fails when
    // the link exists.
    fs::remove(link, ec);
    fs::create_symlink(pty, link, ec);
    if (ec)
        return false;
    // Remembered so that RemoveDevices deletes it from the prefix again.
    m_comLinks.push_back(link.string());
    m_devices.push_back("port COM" + std::to_string(number) + " " + hardwareId);
    return WriteDevices();
}

std::string WineSeam::AddUsbDevice(const std::string& received, const UsbDeviceOptions& options)
{
    const std::string path = PipeDevicePath();
    Args args{path, WindowsPath(received)};
    if (options.paceMs > 0)
        args = args + Args{"--pace-ms", std::to_string(options.paceMs)};
    if (options.stays)
        args = args + Args{"--stay"};
    m_usbDevice = std::make_unique<ChildProcess>(Wine("win_usb_device_standin.exe", args), Options());
    if (!m_usbDevice->WaitForLine([](const std::string& line) { return line.rfind("ready", 0) == 0; }, 60s))
        return "";
    m_devices.push_back("usb " + path);
    return WriteDevices() ? path : "";
}

int WineSeam::WaitUsbDevice()
{
    // -1 when no device was added, the same value Wait gives when its budget runs out.
    return m_usbDevice ? m_usbDevice->Wait(60s) : -1;
}

long WineSeam::WaitUsbReceived(std::chrono::milliseconds budget)
{
    const std::string mark = "received ";
    long bytes = -1;
    if (m_usbDevice)
        m_usbDevice->WaitForLine(
            [&](const std::string& line) {
                // Lines before the first "received " line are consumed and skipped; the number
                // after the mark is the byte count.
                if (line.rfind(mark, 0) != 0)
                    return false;
                bytes = std::stol(line.substr(mark.size()));
                return true;
            },
            budget);
    return bytes;
}

void WineSeam::RemoveDevices()
{
    std::error_code ec;
    for (const std::string& link : m_comLinks)
        fs::remove(link, ec);
    m_comLinks.clear();
    m_devices.clear();
    m_usbDevice.reset();
    // Rewrites the devices file, now empty.
    WriteDevices();
}

Args WineSeam::Wine(const std::string& program, const Args& args) const
{
    // Goes through env, so wine is found through the child's PATH.
    return Args{"/usr/bin/env", "wine", (m_dir.Path() / program).string()} + args;
}

ChildOptions WineSeam::Options() const
{
    ChildOptions options;
    options.env["LD_PRELOAD"] = std::nullopt;
    options.env["WINEDEBUG"] = "-all";
    // n loads setupapi as a native DLL, the seam's copy in the program folder; the empty value
    // disables mscoree and mshtml.
    options.env["WINEDLLOVERRIDES"] = "setupapi=n;mscoree,mshtml=";
    options.env["VERDANE_TEST_DEVICES"] = WindowsPath(m_dir.File("devices.txt"));
    options.noInput = true;
    return options;
}

std::string WineSeam::WindowsPath(const std::string& path)
{
    // For example, "/tmp/x" becomes "Z:/tmp/x", with the slashes kept.
    return "Z:" + path;
}

std::string WineSeam::ProgramFolder() const
{
    std::string folder = WindowsPath(m_dir.Utf8());
    // For example, "/tmp/verdane-test-7" becomes "Z:\tmp\verdane-test-7".
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    return folder;
}
