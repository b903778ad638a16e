// A dialog template kept as data, written out as the in-memory extended
// dialog template the system's dialog manager builds a window from.
#pragma once

#include "window/DialogTemplate.h"

#include <vector>

// The words of the template; DWORD-aligned where the format wants it when the
// vector's data is (a vector of WORDs from new is).
std::vector<unsigned short> BuildDialogTemplateBytes(const DialogTemplate& t);
