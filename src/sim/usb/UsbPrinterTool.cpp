// verdane-sim-usb: the emulated USB printer's program mode on its own.
#include "UsbPrinterMain.h"

int main(int argc, char** argv)
{
    return RunUsbPrinterCommand(argc, argv);
}
