// Interface paths in the form the updater matches on:
//   \\?\usb#vid_03eb&pid_5730#<instance>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// The instance is the serial number when the device has one, else where the
// device sits: bus and port chain, as in 1-2.3.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The instance text as it goes into a path: characters that would break the
// path's structure ('#', '\', '/', controls, non-ASCII) become '_'.
std::string PathInstance(const std::string& text);

std::string InterfacePath(std::uint16_t vendorId, std::uint16_t productId, const std::string& instance);

// "1-2.3" for bus 1, ports 2 then 3; "usb1" for bus 1's root hub (no ports).
std::string BusPortPath(std::uint8_t bus, std::span<const std::uint8_t> ports);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8Of(const std::u16string& units);
// The serial as the interface path has always held it: each character
// beyond ASCII as '?' (the path then makes it '_').
std::string AsciiForm(const std::string& utf8);
