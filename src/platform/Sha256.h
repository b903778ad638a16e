// SHA-256 (FIPS 180-4), so that a record of an update names the exact image
// written without a cryptography library for this one digest.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

class Sha256 {
public:
    Sha256();
    void Add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();

    // The digest as 64 lower-case hex digits.
    static std::string Hex(std::span<const std::uint8_t> bytes);

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;  // bytes added
};
