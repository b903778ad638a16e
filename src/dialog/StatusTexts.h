// The texts of the status line and the dialog's other fixed texts.
#pragma once

#include <QString>

namespace texts {

inline QString Searching() { return QStringLiteral("正在搜索需要升级的打印机，请稍侯……"); }
inline QString NoPrinterFound() { return QStringLiteral("未发现需要升级的打印机！"); }
inline QString ConnectingPrinter() { return QStringLiteral("正在连接需要升级的打印机，请稍侯……"); }
inline QString ChooseFile() { return QStringLiteral("已连接打印机，请选择打印机Firmware文件！"); }
inline QString Confirm() { return QStringLiteral("请确认是否需要升级！"); }
inline QString Progress() { return QStringLiteral("打印机固件升级中，当前进度："); }
inline QString Success() { return QStringLiteral("恭喜您！打印机固件升级成功！"); }
inline QString WrongDevice() { return QStringLiteral("当前连接的设备错误，请确认后重新连接！"); }

inline QString WindowTitle() { return QStringLiteral("针式打印机专用工具"); }

}  // namespace texts
