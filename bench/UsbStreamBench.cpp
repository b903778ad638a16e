// 64-byte writes per second to the emulated USB printer, in one run: through
// CUsbUpdater::SendFirmware over our libusb layer, and through a minimal libusb
// loop making the same one-at-a-time writes. Prints both and their ratio
// (the layer's overhead); asserts nothing. Runs itself under umockdev's preload.
#include "sim/usb/PreloadReexec.h"
#include "sim/usb/UsbPrinterTestbed.h"
#include "usb/UsbUpdater.h"

#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint32_t kChunk = 64;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double UpdaterWritesPerSecond(unsigned writes)
{
    const std::vector<std::uint8_t> firmware(std::size_t(writes) * kChunk, 0x5A);
    CUsbUpdater updater;
    if (!updater.OpenDevice())
        return 0;
    const auto start = Clock::now();
    const std::uint32_t sent = updater.SendFirmware(firmware.data(), std::uint32_t(firmware.size()));
    const double seconds = Seconds(start);
    return sent == firmware.size() ? writes / seconds : 0;
}

double MinimalLoopWritesPerSecond(unsigned writes)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
        return 0;
    double rate = 0;
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, 0x03EB, 0x5730);
    if (handle && libusb_claim_interface(handle, 0) == LIBUSB_SUCCESS) {
        std::uint8_t chunk[kChunk] = {};
        unsigned done = 0;
        const auto start = Clock::now();
        for (int moved = 0; done < writes; ++done)
            if (libusb_bulk_transfer(handle, 0x01, chunk, kChunk, &moved, 1000) != LIBUSB_SUCCESS)
                break;
        rate = done == writes ? writes / Seconds(start) : 0;
        libusb_release_interface(handle, 0);
    }
    if (handle)
        libusb_close(handle);
    libusb_exit(context);
    return rate;
}

}  // namespace

int main(int argc, char** argv)
{
    RestartUnderUmockdevPreload();
    if (!UmockdevPreloadActive()) {
        std::fprintf(stderr, "cannot run under umockdev's preload library\n");
        return 1;
    }
    const unsigned writes = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 3000;
    UsbPrinterTestbed testbed{UsbPrinterBehaviour{}};

    // Alternate the two a few times so neither gets only the warm or cold runs.
    double updater = 0, minimal = 0;
    for (int round = 0; round < 3; ++round) {
        updater += UpdaterWritesPerSecond(writes);
        minimal += MinimalLoopWritesPerSecond(writes);
    }
    updater /= 3;
    minimal /= 3;
    std::printf("emulated USB printer, %u writes of %u bytes per run, 3 runs each\n", writes, kChunk);
    std::printf("  SendFirmware over the libusb layer: %10.0f writes/s\n", updater);
    std::printf("  minimal libusb loop:                %10.0f writes/s\n", minimal);
    std::printf("  ratio (SendFirmware / minimal):     %10.2f\n", minimal > 0 ? updater / minimal : 0.0);
    return updater > 0 && minimal > 0 ? 0 : 1;
}
