// What a chip says about itself, read without changing it: its unique
// identifier, its flash as the flash controller describes it, the lock bits
// and the GPNVM bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// GPNVM bit 0 is the security bit (set, it locks the chip for good); bit 1
// selects the boot: 1 the firmware in flash, 0 the ROM monitor.
constexpr std::uint32_t kSecurityBit = 0;
constexpr std::uint32_t kBootFromFlashBit = 1;

// Get Flash Descriptor's answer.
struct FlashDescriptor {
    std::uint32_t flashId = 0;
    std::uint32_t flashBytes = 0;
    std::uint32_t pageBytes = 0;
    std::vector<std::uint32_t> planeBytes;       // each plane's size
    std::vector<std::uint32_t> lockRegionBytes;  // each lock region's size, in order
};

struct ChipFacts {
    std::string uniqueId;  // 32 lower-case hex digits, in address order; empty when not read
    FlashDescriptor flash;
    std::vector<bool> locked;  // one per lock region the descriptor lists
    std::uint32_t gpnvm = 0;   // the GPNVM bits as Get GPNVM Bit answers

    bool BootsFromFlash() const { return (gpnvm >> kBootFromFlashBit & 1) != 0; }
    bool SecurityBit() const { return (gpnvm >> kSecurityBit & 1) != 0; }
    std::vector<std::uint32_t> LockedRegions() const;
};

// The identifier's four words as the flash's start shows them, as text.
std::string UniqueIdText(const std::uint32_t (&words)[4]);
