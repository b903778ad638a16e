// Whether a failed request on a USB device means that it was unplugged: from
// the error a removed device gives, and for the errors a removal shares with
// other ends (a general failure, an aborted request) from whether the device
// is still there.
#pragma once

#include <windows.h>

#include <string>

bool MeansRemoved(DWORD error, const std::wstring& devicePath);

// A query-only open of the path finds the device (or is refused because we
// hold it) unless it has gone.
bool StillPresent(const std::wstring& devicePath);
