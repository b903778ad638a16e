// Emulated USB devices are seen only by a process that runs with umockdev's
// preload library. A test or benchmark program that hosts the emulated bus
// itself calls this first: it starts the program again with the library
// preloaded, unless it already is.
#pragma once

// Returns only when the preload is already active (or the restart failed).
void RestartUnderUmockdevPreload();
// True when umockdev's preload library is in this process's LD_PRELOAD.
bool UmockdevPreloadActive();
// "libumockdev-preload.so.0", prefixed to what LD_PRELOAD held.
const char* UmockdevPreloadLibrary();
