// The USB route in the protocol trace (platform/Trace.h): a device layer in
// front of another that writes each open, write and its outcome, port status
// and close into the trace while one runs, and otherwise only passes the
// calls on.
#pragma once

#include "platform/UsbDeviceLayer.h"

#include <memory>

std::shared_ptr<UsbDeviceLayer> TracedUsbLayer(std::shared_ptr<UsbDeviceLayer> layer);
// The system's layer, traced: what the route's users make theirs.
std::shared_ptr<UsbDeviceLayer> CreateRouteUsbLayer();
