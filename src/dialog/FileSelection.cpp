// Choosing the firmware file: the open-file dialog in the remembered folder,
// the file read whole into one block, the folder remembered for next time.
#include "FW_Dialog.h"

#include "window/FileDialog.h"
#include "platform/FirmwareFile.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "StatusTexts.h"
#include "platform/SystemError.h"

#include <filesystem>

namespace {

constexpr const char* kProfileSection = "Firmware Directory";
constexpr const char* kProfileKey = "Path";
constexpr std::size_t kPathChars = 260;

// Our strings are UTF-8 on every system; a path's own narrow form is not (on
// Windows it is the ANSI code page), so paths are made and read as UTF-8.
std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string StartFolder()
{
    std::string folder =
        GetPrivateProfileString(kProfileSection, kProfileKey, "", kPathChars, ApplicationProfilePath());
    if (folder.empty()) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec)
            folder = Utf8Of(cwd);
    }
    return folder;
}

// The file's folder with a trailing separator (the system's own).
std::string FolderOf(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    std::string folder = Utf8Of((ec ? path : full).parent_path());
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    if (folder.empty() || folder.back() != separator)
        folder += separator;
    return folder;
}

}  // namespace

bool ShowSystemError(int code)
{
    std::optional<std::string> text = SystemErrorTextZh(code);
    MessageBoxW(text ? *text : std::string("程序出现未知错误！"), "Error", MB_ICONINFORMATION);
    return true;
}

void CFW_Dialog::OnChooseFile()
{
    // While an update runs the worker reads the block: no new file until it ends.
    if (m_state == Updating)
        return;

    OpenFileRequest request;
    request.owner = GetSafeHwnd();
    request.filters = {m_usbRoute ? FileFilter{"Hex file(*.hex)", "*.hex"} : FileFilter{"Binary file(*.bin)", "*.bin"},
                       FileFilter{"All Files(*.*)", "*.*"}};
    request.filterIndex = 0;
    request.initialDir = StartFolder();
    const std::string path = GetOpenFileName(request);
    // The poll goes on while the file dialog is open: an armed automatic
    // update may have started meanwhile, and its worker reads the block.
    if (path.empty() || m_state == Updating)
        return;
    LoadFirmwareFile(path);
}

bool CFW_Dialog::LoadFirmwareFile(const std::string& path)
{
    FirmwareFile file;
    if (int error = file.Open(path); error != 0)
        return ShowSystemError(error), false;

    // The old block goes first; a hand-over that named it goes with it.
    bool handOverCleared = false;
    if (m_samba.Firmware() != nullptr && m_usbFirmware == m_samba.Firmware()) {
        m_usbFirmware = nullptr;
        m_usbFirmwareLength = 0;
        handOverCleared = true;
    }
    m_samba.FreeFirmware();

    std::unique_ptr<std::uint8_t[]> block;
    if (int error = file.ReadAll(&block); error != 0) {
        ShowSystemError(error);
        // No block now: an update must not be startable from here.
        if (m_state == AwaitingConfirm) {
            m_state = AwaitingFile;
            m_progressCtrl->SetText(texts::ChooseFile());
            EnableDlgItem(IDC_AUTO_UPDATE, false);
        }
        return false;
    }
    m_samba.SetFirmware(std::move(block), file.Length());

    WritePrivateProfileString(kProfileSection, kProfileKey, FolderOf(PathOf(path)), ApplicationProfilePath());
    EnableDlgItem(IDC_AUTO_UPDATE, true);
    SetDlgItemText(IDC_FILE_NAME, Utf8Of(PathOf(path).filename()));
    m_autoUpdate = false;

    bool handedOver = false;
    if (m_state == AwaitingFile) {
        m_progressCtrl->SetText(texts::Confirm());
        m_state = AwaitingConfirm;
        if (m_usbRoute) {
            m_usbFirmware = m_samba.Firmware();
            m_usbFirmwareLength = m_samba.FirmwareLength();
            handedOver = true;
        }
    }
    if (handOverCleared && !handedOver) {
        m_usbFirmware = m_samba.Firmware();
        m_usbFirmwareLength = m_samba.FirmwareLength();
    }
    return true;
}
