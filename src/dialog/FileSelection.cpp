// Choosing the firmware file: the open-file dialog in the remembered folder,
// the file read whole into one block, the folder remembered for next time.
#include "FW_Dialog.h"

#include "FileDialog.h"
#include "MessageBox.h"
#include "Profile.h"
#include "StatusTexts.h"
#include "SystemError.h"

#include <QDialog>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kProfileSection = "Firmware Directory";
constexpr const char* kProfileKey = "Path";
constexpr std::size_t kPathChars = 260;
constexpr std::uint64_t kMaxFirmwareBytes = 0xFFFFFFFFull;  // the block's length is 32-bit

// Closes the descriptor it owns.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string StartFolder()
{
    std::string folder =
        GetPrivateProfileString(kProfileSection, kProfileKey, "", kPathChars, ApplicationProfilePath());
    if (folder.empty()) {
        std::error_code ec;
        std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec)
            folder = cwd.string();
    }
    return folder;
}

// The file's folder with a leading and a trailing separator.
std::string FolderOf(const std::filesystem::path& path)
{
    std::string folder = std::filesystem::absolute(path).parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Reads exactly length bytes unless the file ends or fails first.
bool ReadWhole(int fd, std::uint8_t* block, std::uint32_t length, int* error)
{
    std::uint32_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, block + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        done += std::uint32_t(n);
    }
    return true;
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
    if (path.empty())
        return;
    LoadFirmwareFile(path);
}

bool CFW_Dialog::LoadFirmwareFile(const std::string& path)
{
    // Non-blocking, so that a FIFO chosen by mistake cannot hang the dialog.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return ShowSystemError(errno), false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return ShowSystemError(errno), false;
    if (!S_ISREG(info.st_mode))
        return ShowSystemError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL), false;
    // A length cut to 32 bits would load a truncated image.
    if (std::uint64_t(info.st_size) > kMaxFirmwareBytes)
        return ShowSystemError(EFBIG), false;
    const auto length = std::uint32_t(info.st_size);

    // The old block goes first; a hand-over that named it goes with it.
    bool handOverCleared = false;
    if (m_samba.m_firmware != nullptr && m_usbFirmware == m_samba.m_firmware.get()) {
        m_usbFirmware = nullptr;
        m_usbFirmwareLength = 0;
        handOverCleared = true;
    }
    m_samba.m_firmware.reset();
    m_samba.m_firmwareLength = 0;

    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[length]);
    int error = 0;
    if (block == nullptr)
        error = ENOMEM;
    else if (!ReadWhole(file.get(), block.get(), length, &error))
        block.reset();
    if (block == nullptr) {
        ShowSystemError(error);
        // No block now: an update must not be startable from here.
        if (m_state == AwaitingConfirm) {
            m_state = AwaitingFile;
            m_progressCtrl->SetText(texts::ChooseFile());
            EnableDlgItem(IDC_AUTO_UPDATE, false);
        }
        return false;
    }
    m_samba.m_firmware = std::move(block);
    m_samba.m_firmwareLength = length;

    WritePrivateProfileString(kProfileSection, kProfileKey, FolderOf(path), ApplicationProfilePath());
    EnableDlgItem(IDC_AUTO_UPDATE, true);
    SetDlgItemText(IDC_FILE_NAME, QString::fromStdString(std::filesystem::path(path).filename().string()));
    m_autoUpdate = false;

    bool handedOver = false;
    if (m_state == AwaitingFile) {
        m_progressCtrl->SetText(texts::Confirm());
        m_state = AwaitingConfirm;
        if (m_usbRoute) {
            m_usbFirmware = m_samba.m_firmware.get();
            m_usbFirmwareLength = m_samba.m_firmwareLength;
            handedOver = true;
        }
    }
    if (handOverCleared && !handedOver) {
        m_usbFirmware = m_samba.m_firmware.get();
        m_usbFirmwareLength = m_samba.m_firmwareLength;
    }
    return true;
}
