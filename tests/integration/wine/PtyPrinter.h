// The simulated printer the Wine tests put behind a COM port: verdane-sim on
// a pseudo-terminal, which dumps its chip when stopped. Each test program
// defines VERDANE_BIN_DIR, the native build's programs.
#pragma once

#include "ChildProcess.h"
#include "TestFiles.h"

#include <chrono>
#include <csignal>
#include <string>

class PtyPrinter {
public:
    PtyPrinter(const Args& options, const std::string& dumpDir)
        : m_process(Args{std::string(VERDANE_BIN_DIR) + "/verdane-sim", "--pty", "--dump", dumpDir} + options)
    {
        m_process.WaitForLine([this](const std::string& line) { m_pty = line; return true; },
                              std::chrono::seconds(10));
    }
    const std::string& Pty() const { return m_pty; }
    void Stop()
    {
        m_process.Signal(SIGTERM);
        m_process.Wait(std::chrono::seconds(10));
    }

private:
    ChildProcess m_process;
    std::string m_pty;
};

// Whether the dumped chip starts from flash (GPNVM bit 1 set).
inline bool BootsFromFlash(const std::string& dump)
{
    return ReadFile(dump + "/state.json").find("\"gpnvm\": [false, true]") != std::string::npos;
}
