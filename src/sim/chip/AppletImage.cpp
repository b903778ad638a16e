// Building and recognising the simulator's applet images.
#include "AppletImage.h"

#include "Chip.h"

#include <cstring>

namespace sim {

namespace {

constexpr std::uint16_t kThumbBxLr = 0x4770;
constexpr std::uint16_t kThumbNop = 0xBF00;
constexpr std::uint32_t kFieldSize = 16;
// The tag field runs from its own offset up to the kind field's: 0x70 - 0x5C gives 20 bytes.
constexpr std::uint32_t kTagFieldSize = kKindOffset - kTagOffset;

const char* KindName(AppletKind kind)
{
    return kind == AppletKind::Flash ? "flash" : "lowlevelinit";
}

void PutWord(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t value)
{
    // Least significant byte first, so 0x12345678 is stored as 78 56 34 12.
    for (std::uint32_t i = 0; i < 4; ++i)
        image[offset + i] = std::uint8_t(value >> (8 * i));
}

void PutText(std::vector<std::uint8_t>& image, std::uint32_t offset, const char* text)
{
    // No terminator is copied; the zero-filled image supplies it when the text is shorter than its
    // field.
    std::memcpy(image.data() + offset, text, std::strlen(text));
}

// A zero-terminated text field of at most size bytes, read off the bus.
std::string ReadField(const Chip& chip, std::uint32_t address, std::uint32_t size = kFieldSize)
{
    std::string text;
    for (std::uint32_t i = 0; i < size; ++i) {
        const char c = char(chip.ReadByte(address + i));
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

bool EntryReturnsAtOnce(const Chip& chip, std::uint32_t address)
{
    // The second vector word is the entry point, and bit 0 must mark Thumb code. The unsigned
    // difference wraps for code below address, so one comparison bounds both ends: entry
    // 0x20000859 at address 0x20000800 gives code offset 0x58, inside 0x90.
    const std::uint32_t entry = chip.Read(address + 4, 4);
    const std::uint32_t code = entry & ~1u;
    return (entry & 1) != 0 && code - address < kAppletImageSize && chip.Read(code, 2) == kThumbBxLr;
}

}  // namespace

std::vector<std::uint8_t> BuildAppletImage(AppletKind kind, const ChipInfo& chip)
{
    std::vector<std::uint8_t> image(kAppletImageSize, 0);
    PutWord(image, 0, kAppletStackTop);
    // Points at the return halfword, with bit 0 set for Thumb.
    PutWord(image, 4, (kAppletLoadAddress + kReturnOffset) | 1);  // Thumb entry
    PutWord(image, kMailboxOffset + 4, kPresetStatus);
    if (kind == AppletKind::Flash) {
        PutWord(image, kFeatureMarkOffset, kFeatureMark);
        PutWord(image, kFeatureMarkOffset + 4, kFeatureChecksum | kFeatureUniqueId);
    }
    // Stored little-endian, the bx lr halfword comes first and the nop fills the word's upper
    // half.
    PutWord(image, kReturnOffset, kThumbBxLr | std::uint32_t(kThumbNop) << 16);
    PutText(image, kTagOffset, kAppletTag);
    PutText(image, kKindOffset, KindName(kind));
    PutText(image, kChipNameOffset, chip.name);
    return image;
}

std::string AppletRelativePath(AppletKind kind, const ChipInfo& chip)
{
    const std::string name = chip.name;
    return "tcl_lib/at91" + name + "-ek/applet-" + KindName(kind) + "-" + name + ".bin";
}

std::optional<AppletIdentity> RecogniseApplet(const Chip& chip, std::uint32_t address)
{
    // Both the immediate-return entry and the tag must match before the other fields are read.
    if (!EntryReturnsAtOnce(chip, address) || ReadField(chip, address + kTagOffset, kTagFieldSize) != kAppletTag)
        return std::nullopt;
    const std::string kind = ReadField(chip, address + kKindOffset);
    if (kind != KindName(AppletKind::Flash) && kind != KindName(AppletKind::LowLevelInit))
        return std::nullopt;
    const AppletKind parsed = kind == KindName(AppletKind::Flash) ? AppletKind::Flash : AppletKind::LowLevelInit;
    // The chip name is returned as read; AppletRunner::Go compares it with the chip's own.
    return AppletIdentity{parsed, ReadField(chip, address + kChipNameOffset)};
}

}  // namespace sim
