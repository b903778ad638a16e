#include "FW_Dialog.h"

#include "StatusTexts.h"
#include "window/Window.h"
#include "platform/MessageBox.h"
#include "platform/WorkerThread.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

}  // namespace

const MessageMapEntry CFW_Dialog::s_messageEntries[] = {
    MessageMapEntry::Command(IDC_EXIT, &CFW_Dialog::OnOK),
    MessageMapEntry::Command(IDC_AUTO_UPDATE, &CFW_Dialog::OnAutoUpdate),
    MessageMapEntry::Command(IDC_CHOOSE_FILE, &CFW_Dialog::OnChooseFile),
    MessageMapEntry::Timer(&CFW_Dialog::OnTimer),
    MessageMapEntry::End(),
};
const MessageMap CFW_Dialog::s_messageMap = {&CDialog::s_messageMap, CFW_Dialog::s_messageEntries};

CFW_Dialog::CFW_Dialog() : CDialog(IDD_FW_DIALOG) {}

CFW_Dialog::CFW_Dialog(std::shared_ptr<UsbDeviceLayer> usbLayer)
    : CDialog(IDD_FW_DIALOG), m_usb(std::move(usbLayer))
{
}

CFW_Dialog::~CFW_Dialog()
{
    // The exit is refused while a worker runs; should the dialog go all the
    // same (the session ends), the block and the route must outlive the
    // worker. Its own bounds end it; a box it shows is served from here.
    while (m_samba.WorkerState() == Updating ||
           !m_usb.TransferEnded()) {
        PumpWaitingMessages(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

const MessageMap* CFW_Dialog::GetMessageMap() const
{
    return &s_messageMap;
}

bool CFW_Dialog::OnInitDialog()
{
    // The frameless window shows no caption, but the window switcher does.
    SetWindowText(texts::WindowTitle());
    GotoDlgCtrl(IDC_CHOOSE_FILE);

    m_progressCtrl = std::make_unique<CTextProgressCtrl>();
    m_progressCtrl->Create(WS_CHILD | WS_VISIBLE, GetDlgItemRect(IDC_PROGRESS), GetSafeHwnd(), IDC_PROGRESS);
    m_progressCtrl->SetBarRange(0, 100);
    m_progressCtrl->SetTrackColor(GetSysColor(COLOR_BTNFACE));
    m_progressCtrl->SetTextMode(TextOnly);
    m_progressCtrl->SetTrackTextColor(kRed);
    m_progressCtrl->SetText(texts::Searching());

    m_timerId = SetTimer(kPollTimerId, kPollPeriodMs);

    m_btnExit.SubclassDlgItem(IDC_EXIT, this);
    m_btnChoose.SubclassDlgItem(IDC_CHOOSE_FILE, this);
    m_btnAuto.SubclassDlgItem(IDC_AUTO_UPDATE, this);
    for (CButtonST* button : {&m_btnExit, &m_btnChoose, &m_btnAuto}) {
        button->SetActiveTextColor(kRed);
        button->SetInactiveTextColor(kBlack);
    }
    return true;
}

void CFW_Dialog::ShowStatus(COLORREF color, const std::string& text)
{
    m_progressCtrl->SetTrackTextColor(color);
    m_progressCtrl->SetText(text);
}

void CFW_Dialog::OnTimer(std::uintptr_t timerId)
{
    if (timerId != m_timerId || m_inTick || m_progressCtrl == nullptr) {
        CDialog::OnTimer(timerId);
        return;
    }
    m_inTick = true;
    ReadUpdateOutcome();
    if (m_state != Updating) {
        if (m_usbRoute || !PollSambaRoute())
            PollUsbRoute();
    }
    m_inTick = false;
    CDialog::OnTimer(timerId);
}

// Step 1: while an update runs, show its progress; take its outcome when it ends.
void CFW_Dialog::ReadUpdateOutcome()
{
    if (m_state != Updating)
        return;
    if (!m_usbRoute) {
        m_state = std::uint8_t(m_samba.WorkerState());
        if (m_state == Succeeded) {
            m_progressCtrl->SetPos(0);
            m_progressCtrl->SetTextMode(TextOnly);
            ShowStatus(kRed, texts::Success());
        } else if (m_state == DeviceError) {
            m_progressCtrl->SetTextMode(TextOnly);
            ShowStatus(kRed, texts::WrongDevice());
        } else {
            m_progressCtrl->SetPos(int(std::uint8_t(m_samba.Progress())));
        }
    } else if (m_usb.TransferEnded()) {
        // The worker has let go of the device; its progress tells how it ended.
        if (m_usb.m_progress.load(std::memory_order_acquire) == 100) {
            m_state = Succeeded;
            m_progressCtrl->SetPos(0);
            m_progressCtrl->SetTextMode(TextOnly);
            ShowStatus(kRed, texts::Success());
            EnableDlgItem(IDC_AUTO_UPDATE, true);
        } else {
            m_state = DeviceError;
            m_progressCtrl->SetTextMode(TextOnly);
            ShowStatus(kRed, texts::WrongDevice());
        }
    } else {
        m_progressCtrl->SetPos(m_usb.m_progress.load(std::memory_order_acquire));
    }
    if (m_state != Updating)
        LeaveUpdating();
}

// Step 2: the ROM-monitor route. Returns whether a bootloader port is present.
bool CFW_Dialog::PollSambaRoute()
{
    const bool present = m_samba.FindBootloaderPort();
    const bool changed = present != m_portPresent;
    m_portPresent = present;

    if (changed) {
        m_progressCtrl->SetTextMode(TextOnly);
        if (present) {
            m_progressCtrl->SetText(texts::ConnectingPrinter());
            m_state = Connecting;
            m_progressCtrl->SetTrackTextColor(kBlue);
        } else {
            m_progressCtrl->SetTrackTextColor(kRed);
            m_state = NoPrinter;
            m_progressCtrl->SetText(texts::NoPrinterFound());
        }
        m_samba.ClosePort();
    }

    if (present && m_samba.PortHandle() == 0 && m_state == Connecting) {
        if (m_samba.OpenPort() && m_samba.IdentifyChip() != kChipNotRecognised) {
            m_progressCtrl->SetTrackTextColor(kBlue);
            if (m_samba.Firmware() == nullptr) {
                m_state = AwaitingFile;
                m_progressCtrl->SetText(texts::ChooseFile());
            } else if (m_autoUpdate) {
                StartSambaUpdate();
            } else {
                m_state = AwaitingConfirm;
                m_progressCtrl->SetText(texts::Confirm());
            }
        } else {
            // The port stays open until it disappears; nothing is retried before.
            m_progressCtrl->SetTrackTextColor(kRed);
            m_state = DeviceError;
            m_progressCtrl->SetText(texts::WrongDevice());
        }
    }
    return present;
}

// Step 3: the direct USB route, enumerated afresh on every poll.
void CFW_Dialog::PollUsbRoute()
{
    m_usb.CloseDevice();
    m_usb.OpenDevice();
    if (m_usb.m_hDevice != kNoUsbHandle && m_usb.m_isUpdatable) {
        // The outcome of an update stays on show until the device goes away.
        const bool holdOutcome = m_usbRoute && (m_state == Succeeded || m_state == DeviceError);
        m_usbRoute = true;
        if (holdOutcome)
            return;
        m_progressCtrl->SetTrackTextColor(kBlue);
        if (m_usbFirmware != nullptr) {
            m_state = AwaitingConfirm;
            m_progressCtrl->SetText(texts::Confirm());
            EnableDlgItem(IDC_AUTO_UPDATE, true);
        } else {
            m_state = AwaitingFile;
            m_progressCtrl->SetText(texts::ChooseFile());
        }
    } else {
        m_usbRoute = false;
        m_progressCtrl->SetTrackTextColor(kRed);
        m_state = NoPrinter;
        m_progressCtrl->SetText(texts::NoPrinterFound());
    }
}

void CFW_Dialog::EnterUpdating()
{
    m_state = Updating;
    // The worker reads the loaded block: no other file may be chosen meanwhile.
    EnableDlgItem(IDC_CHOOSE_FILE, false);
    m_progressCtrl->SetTextMode(TextWithPercent);
    m_progressCtrl->SetText(texts::Progress());
    m_progressCtrl->SetPos(0);
}

void CFW_Dialog::LeaveUpdating()
{
    EnableDlgItem(IDC_CHOOSE_FILE, true);
}

unsigned CFW_Dialog::RunUsbUpdate(void* param)
{
    auto* dialog = static_cast<CFW_Dialog*>(param);
    if (dialog->m_usbFirmware != nullptr)
        dialog->m_usb.SendFirmware(dialog->m_usbFirmware, dialog->m_usbFirmwareLength);  // ends the transfer
    else
        dialog->m_usb.MarkTransferEnded();
    return 0;
}

void CFW_Dialog::OnAutoUpdate()
{
    EnableDlgItem(IDC_AUTO_UPDATE, false);
    m_autoUpdate = true;
    if (m_state != AwaitingConfirm)
        return;

    if (m_usbRoute) {
        if (m_usbFirmware == nullptr)
            return;  // never an update without a block
        m_usb.m_progress.store(0, std::memory_order_release);
        m_usb.MarkTransferRunning();
        EnterUpdating();
        if (!AfxBeginThread(RunUsbUpdate, this))
            m_usb.MarkTransferEnded();  // the next tick shows the error
    } else {
        if (m_samba.Firmware() == nullptr)
            return;
        StartSambaUpdate();
    }
}

// A file that cannot start on the chip found (a HEX file, a text, one of our
// applets) is refused before anything is written: made the boot image, it
// would leave a printer that starts neither it nor its ROM monitor. The
// printer stays as it was, and the dialog waits for another file.
//
// Without the chip's applets beside the program the update cannot run: that
// is this tool's fault, not the printer's. A box names the folder looked in
// and the file missing there; nothing starts, and the file stays loaded for
// another try once the applets are back.
void CFW_Dialog::StartSambaUpdate()
{
    if (m_samba.FirmwareProblem()) {
        m_autoUpdate = false;
        m_state = AwaitingFile;
        m_progressCtrl->SetText(texts::ChooseFile());
        EnableDlgItem(IDC_AUTO_UPDATE, false);
        AfxMessageBox(texts::NotFirmwareForPrinter(), MB_OK);
        return;
    }
    if (const std::optional<MissingAppletFile> missing = m_samba.MissingApplet()) {
        m_autoUpdate = false;
        m_state = AwaitingConfirm;
        m_progressCtrl->SetText(texts::Confirm());
        EnableDlgItem(IDC_AUTO_UPDATE, true);
        AfxMessageBox(texts::AppletMissing(Utf8(missing->folder), Utf8(missing->file)), MB_OK | MB_ICONSTOP);
        return;
    }
    EnterUpdating();
    m_samba.StartUpdate();
}

void CFW_Dialog::OnOK()
{
    // A worker still uses the port, the server and the block: leaving now
    // would cut a firmware write short. The exit is refused until it ends.
    if (IsUpdateRunning()) {
        AfxMessageBeep();
        return;
    }
    m_samba.ReleasePortAndServer();
    CDialog::OnOK();
}

void CFW_Dialog::OnCancel()
{
    // Escape and close requests are ignored; only the exit button ends the dialog.
}
