// A route header that includes the system's own header outside a win32 folder.
#pragma once
#include <windows.h>
