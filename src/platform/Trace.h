// The protocol trace: every command a route sends a printer and what came
// back, one line each with the time since the trace began, into one file that
// every thread shares (verdane-cli --trace FILE, the dialog's VERDANE_TRACE).
// A person reads it; a script splits each line at its first five spaces:
//
//   <seconds> <route> <device> <direction> <text>
//   0.012345 samba /dev/ttyACM0 > w400E0740,#
//   0.013001 samba /dev/ttyACM0 < word 0x28AB09E0
//
// direction: ">" sent, "<" what came back (or what came instead: "error
// timeout ..."), "#" a note (open, close, a resynchronisation). The device
// has its spaces and control bytes written as %XX. Data blocks appear as
// their length and CRC-32, never whole. Lines are flushed as they are
// written, so a trace survives a program that is killed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Starts the trace into path (made anew); program names the writer in the
// first line. False, with the system's reason, when it cannot be written.
bool StartTrace(const std::string& path, std::string_view program, std::string* why);
void StopTrace();
// Cheap: routes ask before they compose a line.
bool Tracing();
void TraceLine(std::string_view route, std::string_view device, char direction, std::string_view text);

// "57344 bytes crc32 0x1A2B3C4D".
std::string TraceBlock(std::span<const std::uint8_t> bytes);
// Raw bytes in hex, the first 32 of them ("0a 0d 3e"; "... (70 bytes)" when more).
std::string TraceHex(std::span<const std::uint8_t> bytes);

// Now, in UTC, as ISO 8601 to the second ("2026-01-02T03:04:05Z").
std::string UtcNow();
