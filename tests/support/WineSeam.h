// The Windows programs under Wine with devices a test names, for end-to-end
// runs: Wine lists no devices through SetupAPI, so each seam has a program
// folder of its own holding the programs, the applets and a stand-in
// setupapi.dll (tests/platform/win32/seam) that lists the devices of a file
// the test writes; WINEDLLOVERRIDES loads it from there alone. A COM port is
// the prefix's dosdevices/comN pointed at a pseudo-terminal (the simulator's);
// the USB update device is a named pipe served by a Windows-side stand-in.
#pragma once

#include "ChildProcess.h"
#include "TestFiles.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// How the update device's stand-in behaves (WineSeam::AddUsbDevice).
struct UsbDeviceOptions {
    int paceMs = 0;       // a wait after each chunk taken: a printer's pace
    bool stays = false;   // stays attached after taking a file
};

class WineSeam {
public:
    // The Windows build, its seam and a Wine prefix (WINEPREFIX) are there.
    static bool Available();

    // applets: the applets' folder beside the programs, as installed; without
    // it the programs are a copy that lacks them.
    explicit WineSeam(bool applets = true);
    ~WineSeam();
    WineSeam(const WineSeam&) = delete;
    WineSeam& operator=(const WineSeam&) = delete;

    // COMn, pointed at the pseudo-terminal and listed with the monitor's USB ids.
    bool AddComPort(int number, const std::string& pty,
                    const std::string& hardwareId = "USB\\VID_03EB&PID_6124&REV_0110");
    // Starts the update device's stand-in and lists it; its device path, or ""
    // when it did not start. It keeps what it was sent in the file `received`
    // once the updater lets go; paceMs slows it to a printer's pace. It ends
    // then, as a printer that restarts into its new firmware, unless `stays`:
    // then it stays attached until the devices are taken away, and a later
    // sending lands in `received`.2, .3, ...
    std::string AddUsbDevice(const std::string& received, const UsbDeviceOptions& options = {});
    // Waits for the stand-in's end (after the updater let go): its status.
    int WaitUsbDevice();
    // Waits until the stand-in has taken a whole sending: how many bytes, or
    // -1 when none came within the budget.
    long WaitUsbReceived(std::chrono::milliseconds budget);
    // Takes every device away again.
    void RemoveDevices();

    // `wine <program in the seam's folder> args...`, and how to start it.
    Args Wine(const std::string& program, const Args& args = {}) const;
    ChildOptions Options() const;
    // The Windows form of a Linux path (through Wine's Z: drive).
    static std::string WindowsPath(const std::string& path);
    // The programs' folder as the programs see it (Z:\...\, with the system's separators).
    std::string ProgramFolder() const;

private:
    bool WriteDevices() const;

    TempFolder m_dir;
    std::vector<std::string> m_devices;  // the lines of the devices file
    std::vector<std::string> m_comLinks;
    std::unique_ptr<ChildProcess> m_usbDevice;
};
