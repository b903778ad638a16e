// System colours from the system: our indices are its own.
#include "Win32Api.h"

COLORREF GetSysColor(SysColor index)
{
    return ::GetSysColor(static_cast<int>(index));
}
