// The update worker: its thread, the update's steps in order, and how a step's
// failure is kept for the front ends.
#include "SambaUpdater.h"

#include "AppletLookup.h"
#include "AppletMailbox.h"
#include "UpdateState.h"
#include "platform/RomMonitorError.h"
#include "platform/Trace.h"

#include <string>

namespace {

// The step, and what the chip or the port answered there.
std::string FailureNote(const UpdateFailure& f)
{
    std::string note = f.text;
    if (f.serverError != 0)
        note += ": " + std::string(RomMonitorErrorText(f.serverError));
    if (f.appletStatus != 0)
        note += ": applet status " + std::to_string(f.appletStatus);
    if (f.kind == FailureKind::Stopped)
        note += ": stopped";
    if (!f.detail.empty())
        note += " (" + f.detail + ")";
    return note;
}

unsigned UpdateThreadProc(void* param)
{
    static_cast<CSambaUpdater*>(param)->RunUpdate();
    return 0;
}

}  // namespace

int CSambaUpdater::StartUpdate()
{
    m_failure = {};
    m_workerState.store(Updating, std::memory_order_release);
    m_progress.store(0, std::memory_order_release);
    m_verifying.store(false, std::memory_order_release);
    m_verifyProgress.store(0, std::memory_order_release);
    m_bytesWritten.store(0, std::memory_order_release);
    m_stopRequested.store(false, std::memory_order_release);
    if (!m_workerStart(UpdateThreadProc, this)) {
        // No worker: hand the route back and report the failure as the worker would.
        m_failure.step = UpdateStep::ThreadStart;
        m_failure.kind = FailureKind::System;
        m_failure.text = "start of the update thread";
        EndUpdate(false);
    }
    return 0;
}

int CSambaUpdater::RunUpdate()
{
    bool ok = false;
    m_sramLimit = 0;
    m_appletChecksum = false;
    m_bufferAddress = 0;
    m_bufferSize = 0;
    m_bootBitLeftClear = false;
    m_chipWasReset = false;
    m_uniqueId.clear();
    m_flashRead.clear();
    const std::optional<std::string> unstartable = FirmwareProblem();
    if (ChipRow(m_chipIndex) == nullptr)
        Refuse({UpdateStep::Identify, "chip identification"});
    else if (m_job == SambaJob::Read)
        ok = ReadSteps();  // needs no image
    else if (m_firmware == nullptr)
        Refuse({UpdateStep::Image, "firmware image"});  // never an update without a loaded block
    else if (unstartable && !m_forceImage && m_job != SambaJob::Verify) {
        Refuse({UpdateStep::Image, "check of the image"});
        m_failure.detail = "no firmware for the " + std::string(ChipIdTable[m_chipIndex].name) + ": " + *unstartable;
    }
    else {
        m_bootBitLeftClear = unstartable.has_value();
        ok = RunJob();
    }
    EndUpdate(ok);
    return 0;
}

// The first step that fails ends the update. A forced image that cannot start
// is never made the boot image. The flash applet's initialise
// results stay in its mailbox until a request overwrites them: the size check,
// the region passes and the buffer's read read them there, the buffer's before
// the boot bit's command takes over arguments 0 and 1.
bool CSambaUpdater::RunSteps()
{
    const AppletPaths& row = AppletPathTable[m_chipIndex];
    const std::filesystem::path folder = AppletFolderOfChip();
    return ReadMonitorStack() &&
           LoadApplet(folder / row.lowLevelInit, true) &&
           LoadApplet(folder / row.flash) &&
           CheckFlashSize() &&
           UnlockRegions() &&
           ReadBufferGeometry() &&
           ClearBootBit() &&
           WriteFlash() &&
           VerifyFlash() &&
           LockRegions() &&
           (m_bootBitLeftClear || (SetBootBit() && (!m_resetAfterUpdate || ResetChip())));
}

std::filesystem::path CSambaUpdater::AppletFolderOfChip() const
{
    return AppletFolder(AppletSearchFolders(), AppletPathTable[m_chipIndex]);
}

void CSambaUpdater::EndUpdate(bool ok)
{
    if (Tracing())
        TraceLine("samba", m_traceName, '#', ok ? "done" : "failed: " + FailureNote(m_failure));
    ReleasePortAndServer();
    m_chipIndex = kNoChip;
    // Published last: the dialog may use the route again as soon as it reads this.
    m_workerState.store(ok ? Succeeded : DeviceError, std::memory_order_release);
}

AppletMailbox CSambaUpdater::Mailbox()
{
    return {*m_server, m_portHandle, m_stopRequested};
}

// A stop request ends the step as stopped; a failing call or a refusing
// applet as the device's or the applet's failure.
bool CSambaUpdater::Check(const AppletReply& reply, const Step& step)
{
    if (reply.stopped) {
        Fail(step, 0);
        m_failure.kind = FailureKind::Stopped;
        return false;
    }
    if (reply.serverError != 0) {
        if (reply.whileRunning)
            m_failure.whileRunning = true;
        return Fail(step, reply.serverError);
    }
    return reply.status == 0 || Fail(step, 0, std::int32_t(reply.status));
}

bool CSambaUpdater::Fail(const Step& step, std::int32_t serverError, std::int32_t appletStatus)
{
    m_failure.step = step.id;
    m_failure.text = step.text;
    m_failure.serverError = serverError;
    m_failure.appletStatus = appletStatus;
    m_failure.kind = serverError != 0 ? FailureKind::Device : appletStatus != 0 ? FailureKind::Applet
                                                                              : FailureKind::Check;
    return false;
}

// One of our own checks ends the update; the detail, if any, joins the step's text.
bool CSambaUpdater::Refuse(const Step& step, std::string detail)
{
    return Fail({step.id, detail.empty() ? step.text : step.text + " (" + detail + ")"}, 0);
}
