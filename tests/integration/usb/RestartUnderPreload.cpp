// These tests host the emulated USB bus in their own process and talk to it
// through libusb, which sees it only under umockdev's preload library: start
// the test program again under it before anything else runs.
#include "sim/usb/PreloadReexec.h"

namespace {

[[maybe_unused]] const bool restarted = [] {
    RestartUnderUmockdevPreload();
    return true;
}();

}  // namespace
