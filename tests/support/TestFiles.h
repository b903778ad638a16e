// Files for tests: reproducible byte patterns to write as images, whole-file
// reads and writes, and a private folder that goes away with the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// length pseudo-random bytes; the seed picks the sequence, so two images of
// the same length can differ and a mix-up between them shows.
template <class Out = std::string>
Out Pattern(std::size_t length, std::uint32_t seed)
{
    Out bytes(length, typename Out::value_type{});
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = typename Out::value_type(seed >> 16);
    }
    return bytes;
}

// Makes an image start like firmware for any of our chips: an initial stack
// pointer in SRAM (0x20001000) and a reset vector at the image's last odd
// address below 0x102. Images shorter than a vector table (8 bytes) stay as
// they are.
void WriteVectorTable(std::uint8_t* image, std::size_t length);
// Pattern(length, seed) with such a vector table.
std::string FirmwarePattern(std::size_t length, std::uint32_t seed);
// A valid Intel HEX file of exactly length bytes (at least 13): data records
// of pattern bytes, the end-of-file record, then blank lines to make up the length.
std::string HexPattern(std::size_t length, std::uint32_t seed);

// The whole file; empty when it cannot be read. Out: std::string or Bytes.
template <class Out = std::string>
Out ReadFile(const std::filesystem::path& path);
// Writes (replaces) the file; false when that fails.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);
bool WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh folder of its own under the system's temporary folder, removed
// with everything in it at the end. The name starts with prefix (UTF-8).
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "verdane-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The folder, or a name inside it, as a UTF-8 string.
    std::string Utf8() const;
    std::string File(std::string_view name) const;

private:
    std::filesystem::path m_path;
};
