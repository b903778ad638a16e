// <windows.h> and the common controls for the window layer's Win32 sources.
// The layer's interface declares some names the system declares too (HWND,
// COLORREF, RGB, IDOK, MB_OK, DT_CENTER, WS_CHILD, COLOR_BTNFACE) and gives
// them the system's values. It is read first, so the system's macros of the
// same names come after it and mean the same thing; the checks below keep the
// values equal. The system's generic-text macros that would rename our own
// members (DrawText, SetWindowText...) are dropped: this code calls the wide
// functions by their own names.
#pragma once

#include "window/Color.h"
#include "window/DeviceContext.h"
#include "window/Dialog.h"
#include "window/FileDialog.h"
#include "platform/MessageBox.h"
#include "window/MessageMap.h"
#include "window/ProgressCtrl.h"
#include "window/WindowTypes.h"

namespace layer_values {
constexpr int kIdOk = IDOK;
constexpr int kIdCancel = IDCANCEL;
constexpr unsigned kMbIconStop = MB_ICONSTOP;
constexpr unsigned kMbIconQuestion = MB_ICONQUESTION;
constexpr unsigned kMbIconInformation = MB_ICONINFORMATION;
constexpr unsigned kDtFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr unsigned kWsChildVisible = WS_CHILD | WS_VISIBLE;
constexpr int kColors[] = {COLOR_WINDOW, COLOR_HIGHLIGHT, COLOR_BTNFACE,
                           COLOR_BTNSHADOW, COLOR_BTNTEXT, COLOR_BTNHIGHLIGHT};
constexpr COLORREF kBlue = RGB(0, 0, 255);
}  // namespace layer_values

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#undef DrawText
#undef GetDlgItemText
#undef GetOpenFileName
#undef SetDlgItemText
#undef SetWindowText

static_assert(layer_values::kIdOk == IDOK && layer_values::kIdCancel == IDCANCEL);
static_assert(layer_values::kMbIconStop == MB_ICONSTOP && layer_values::kMbIconQuestion == MB_ICONQUESTION &&
              layer_values::kMbIconInformation == MB_ICONINFORMATION && MB_OK == 0);
static_assert(layer_values::kDtFormat == (DT_CENTER | DT_VCENTER | DT_SINGLELINE));
static_assert(layer_values::kWsChildVisible == (WS_CHILD | WS_VISIBLE));
static_assert(layer_values::kColors[0] == COLOR_WINDOW && layer_values::kColors[1] == COLOR_HIGHLIGHT &&
              layer_values::kColors[2] == COLOR_BTNFACE && layer_values::kColors[3] == COLOR_BTNSHADOW &&
              layer_values::kColors[4] == COLOR_BTNTEXT && layer_values::kColors[5] == COLOR_BTNHIGHLIGHT);
static_assert(layer_values::kBlue == RGB(0, 0, 255));
static_assert(std::is_same_v<::COLORREF, DWORD>);

// A message the dialog sends back to an owner-drawn control with the draw
// request it was sent for that control, so the control draws itself.
constexpr UINT kReflectedDrawItem = WM_APP + 0x2B;

// The module's instance, for window classes and dialogs.
inline HINSTANCE ModuleInstance()
{
    return GetModuleHandleW(nullptr);
}
