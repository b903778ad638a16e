// The update dialog: polls both routes every 200 ms, lets the user choose the
// firmware file and start the update, and shows everything in one status line.
#pragma once

#include "window/ButtonST.h"
#include "window/Dialog.h"
#include "samba/SambaUpdater.h"
#include "TextProgressCtrl.h"
#include "samba/UpdateState.h"
#include "usb/UsbUpdater.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Control ids of dialog template 146.
enum DialogControlId : int {
    IDD_FW_DIALOG = 146,
    IDC_PROGRESS = 1029,
    IDC_EXIT = 1030,
    IDC_AUTO_UPDATE = 1031,
    IDC_CHOOSE_FILE = 1036,
    IDC_FILE_NAME = 1040,
};

constexpr std::uintptr_t kPollTimerId = 2;
constexpr int kPollPeriodMs = 200;

// Shows the system's text for an errno value in a box captioned "Error".
bool ShowSystemError(int code);

class CFW_Dialog : public CDialog {
public:
    CFW_Dialog();
    explicit CFW_Dialog(std::shared_ptr<UsbDeviceLayer> usbLayer);
    ~CFW_Dialog() override;

    const MessageMap* GetMessageMap() const override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(std::uintptr_t timerId);
    void OnAutoUpdate();
    void OnChooseFile();

    // True from the start of an update until the tick has taken its outcome.
    bool IsUpdateRunning() const { return m_state == Updating; }

    CUsbUpdater m_usb;
    const std::uint8_t* m_usbFirmware = nullptr;
    std::uint32_t m_usbFirmwareLength = 0;
    CButtonST m_btnChoose;
    CButtonST m_btnExit;
    CButtonST m_btnAuto;
    bool m_portPresent = false;
    std::uint8_t m_state = NoPrinter;
    bool m_autoUpdate = false;
    bool m_usbRoute = false;
    std::uintptr_t m_timerId = 0;
    CSambaUpdater m_samba;
    std::unique_ptr<CTextProgressCtrl> m_progressCtrl;

    static const MessageMapEntry s_messageEntries[];
    static const MessageMap s_messageMap;

private:
    static unsigned RunUsbUpdate(void* param);

    void ReadUpdateOutcome();
    bool PollSambaRoute();  // true when a bootloader port is present
    void PollUsbRoute();
    void StartSambaUpdate();
    void EnterUpdating();
    void LeaveUpdating();
    void ShowStatus(COLORREF color, const std::string& text);
    bool LoadFirmwareFile(const std::string& path);

    bool m_inTick = false;  // a box opened inside a tick lets further ticks run
};
