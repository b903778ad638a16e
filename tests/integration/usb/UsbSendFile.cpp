// usb-send-file FILE: sends FILE to the first updatable USB printer with
// CUsbUpdater and the system layer, as the dialog's worker does. Prints the
// count sent; exit status 0 only when the whole file went.
#include "platform/MessageBox.h"
#include "usb/UsbUpdater.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: usb-send-file FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SetMessageBoxSink([](const MessageBoxCall& call) {
        std::fprintf(stderr, "message: %s\n", call.text.c_str());
        return 1;
    });
    CUsbUpdater updater;
    const std::uint32_t sent = updater.SendFirmware(data.data(), std::uint32_t(data.size()));
    std::printf("sent %u of %zu, progress %u\n", sent, data.size(), unsigned(updater.m_progress.load()));
    return !data.empty() && sent == data.size() ? 0 : 1;
}
