// The ROM monitor's wire format as pure functions: the text of each request
// and the parsing of each kind of reply. No I/O here, so the reply parser can
// be fed arbitrary bytes (fuzzing, tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>

enum class MonitorReply {
    None,     // the monitor sends nothing back (W, S, G in normal mode)
    ModeAck,  // "\n\r" after N, maybe with prompt characters around it
    Word,     // four raw bytes, little-endian
};

struct ReplyParse {
    enum class State { NeedMore, Complete, Garbled };
    State state = State::NeedMore;
    std::uint32_t value = 0;  // the word, once a Word reply is complete
};

// Judges everything received so far for one request. Total: any byte
// sequence gives an answer, and no input is read outside the span.
ReplyParse ParseMonitorReply(MonitorReply kind, std::span<const std::uint8_t> bytes);
// Judges the answer to a block read of expected bytes: raw bytes, exactly
// that many.
ReplyParse ParseBlockReply(std::size_t expected, std::span<const std::uint8_t> bytes);

std::string NormalModeRequest();
std::string ReadWordRequest(std::uint32_t address);
std::string WriteWordRequest(std::uint32_t address, std::uint32_t value);
std::string SendBlockRequest(std::uint32_t address, std::uint32_t length);
std::string GoRequest(std::uint32_t address);
std::string ReadBlockRequest(std::uint32_t address, std::uint32_t length);
