// A fresh emulated bus per test, and the system USB layer that looks at it.
#pragma once

#include "PreloadReexec.h"
#include "UsbDeviceLayer.h"
#include "UsbPrinterTestbed.h"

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

    static std::vector<std::uint8_t> Pattern(std::size_t length)
    {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = std::uint8_t(i * 7 + i / 251);
        return bytes;
    }

    static std::string PathWithInstance(const char* vidPid, const std::string& instance)
    {
        return std::string("\\\\?\\usb#") + vidPid + "#" + instance + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    }

    std::unique_ptr<UsbPrinterTestbed> testbed;
    std::shared_ptr<UsbDeviceLayer> layer;
};
