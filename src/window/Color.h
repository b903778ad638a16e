// Colour values as the dialog code speaks them: 32-bit RGB with red in the lowest byte.
// The names and values are the window system's own, so that the Win32
// implementation hands them to the system unchanged.
#pragma once

#include <cstdint>
#include <type_traits>

// 32 bits; where long has 32 bits (Windows) it is the system's own type, so
// that the system's declaration of the name agrees with this one.
using COLORREF = std::conditional_t<sizeof(unsigned long) == 4, unsigned long, std::uint32_t>;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t GetGValue(COLORREF c) { return std::uint8_t((c >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(COLORREF c) { return std::uint8_t((c >> 16) & 0xFF); }

// The system colours the dialog uses, as the window system's look has them,
// numbered as the window system numbers them.
enum SysColor {
    COLOR_WINDOW = 5,
    COLOR_HIGHLIGHT = 13,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
};

COLORREF GetSysColor(SysColor index);
