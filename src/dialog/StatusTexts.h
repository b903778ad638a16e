// The texts of the status line and the dialog's other fixed texts (UTF-8).
#pragma once

#include <string>

namespace texts {

inline std::string Searching() { return "正在搜索需要升级的打印机，请稍侯……"; }
inline std::string NoPrinterFound() { return "未发现需要升级的打印机！"; }
inline std::string ConnectingPrinter() { return "正在连接需要升级的打印机，请稍侯……"; }
inline std::string ChooseFile() { return "已连接打印机，请选择打印机Firmware文件！"; }
inline std::string Confirm() { return "请确认是否需要升级！"; }
inline std::string Progress() { return "打印机固件升级中，当前进度："; }
inline std::string Success() { return "恭喜您！打印机固件升级成功！"; }
inline std::string WrongDevice() { return "当前连接的设备错误，请确认后重新连接！"; }
// A file that cannot start on the printer's chip, refused before anything is written.
inline std::string NotFirmwareForPrinter() { return "所选文件不是该打印机的固件，请重新选择固件文件！"; }

// The chip's applet file is not where the program looks for it: this tool's
// installation is incomplete, the printer is not at fault. Names the folder
// looked in and the file missing there.
inline std::string AppletMissing(const std::string& folder, const std::string& file)
{
    return "本工具缺少烧写程序文件，无法升级（不是打印机的问题）。\n\n缺少的文件：" + file + "\n查找的文件夹：" + folder +
           "\n\n请重新安装本工具。";
}

inline std::string WindowTitle() { return "针式打印机专用工具"; }

}  // namespace texts
