// Program mode of the emulated USB printer: runs a command that sees the
// printer as a real USB device, and returns the command's exit status.
//   verdane-sim --usb [--dump DIR] [behaviour options] -- COMMAND [ARGS...]
#pragma once

int RunUsbPrinterCommand(int argc, char** argv);
