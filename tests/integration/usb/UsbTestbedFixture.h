// A fresh emulated bus per test, and the system USB layer that looks at it.
#pragma once

#include "sim/usb/PreloadReexec.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "platform/UsbDeviceLayer.h"
#include "sim/usb/UsbPrinterTestbed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class UsbTestbedFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        layer.reset();  // libusb lets go of the devices before they vanish
        testbed.reset();
    }

    void StartBus(const UsbPrinterBehaviour& behaviour = {})
    {
        ASSERT_TRUE(UmockdevPreloadActive()) << "the test program must run under umockdev's preload library";
        testbed = std::make_unique<UsbPrinterTestbed>(behaviour);
        layer = CreateSystemUsbLayer();
    }

    std::vector<std::string> ListedPaths()
    {
        std::vector<std::optional<std::string>> listed;
        EXPECT_TRUE(layer->ListInterfaces(listed));
        std::vector<std::string> paths;
        for (const auto& path : listed) {
            EXPECT_TRUE(path.has_value());
            paths.push_back(path.value_or(""));
        }
        return paths;
    }

    static constexpr std::uint32_t kSeed = 7;  // the transfers' byte pattern

    std::unique_ptr<UsbPrinterTestbed> testbed;
    std::shared_ptr<UsbDeviceLayer> layer;
};
