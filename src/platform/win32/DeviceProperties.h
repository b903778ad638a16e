// Device properties from SetupAPI, shared by the serial-port list and the USB layer.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>
#include <vector>

// A REG_MULTI_SZ property of the device (its hardware ids, its location
// paths), each string as UTF-8; none when it cannot be read.
std::vector<std::string> MultiSzProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property);
