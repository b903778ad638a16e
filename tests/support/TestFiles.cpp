// Whole-file reads and writes and the private temporary folder of TestFiles.h.
#include "TestFiles.h"

#include <algorithm>
#include <cstdio>

#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

// Goes through std::u8string so the bytes are read as UTF-8 whatever narrow encoding the
// platform's path type would otherwise assume.
fs::path FromUtf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

template <class Out>
Out ReadFile(const fs::path& path)
{
    // A file that cannot be opened leaves the stream failed, so the iterator range below is empty
    // and the result is an empty Out.
    std::ifstream in(path, std::ios::binary);
    return Out(std::istreambuf_iterator<char>(in), {});
}
// Explicit instantiations for the two Out types the header allows; any other Out has no definition
// to link against.
template std::string ReadFile<std::string>(const fs::path& path);
template Bytes ReadFile<Bytes>(const fs::path& path);

bool WriteFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The failbit set by a failed open or write stays set through flush, so this yields false for
    // either.
    return bool(out.flush());
}

bool WriteFile(const fs::path& path, const Bytes& bytes)
{
    return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TempFolder::TempFolder(std::string_view prefix)
{
    // Test programs run side by side: a random name, taken only if it is new.
    std::random_device random;
    // If all 100 names are taken or fail, m_path stays empty: Path() is then empty and the
    // destructor removes nothing.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / FromUtf8(std::string(prefix) + std::to_string(random()));
        std::error_code ec;
        // create_directory returns false for a name that already exists, so a folder made by
        // another test program is never adopted.
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // remove_all only ever runs on a folder this object created itself.
    if (!m_path.empty())
        fs::remove_all(m_path, ec);
}

std::string TempFolder::Utf8() const
{
    return ToUtf8(m_path);
}

std::string TempFolder::File(std::string_view name) const
{
    return ToUtf8(m_path / FromUtf8(name));
}

std::string FirmwarePattern(std::size_t length, std::uint32_t seed)
{
    std::string bytes = Pattern(length, seed);
    WriteVectorTable(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

void WriteVectorTable(std::uint8_t* image, std::size_t length)
{
    if (length < 8)
        return;
    // The last odd offset below 0x102 that is inside the image; for example, length 10 gives 9,
    // length 9 gives 7, and any length of 0x102 or more gives 0x101.
    const std::size_t lastOdd = length > 0x101 ? 0x101 : (length - 1) % 2 == 1 ? length - 1 : length - 2;
    const std::uint32_t words[2] = {0x20001000u, 0x00400000u + std::uint32_t(lastOdd)};
    // Little-endian: byte i is bits 8*(i%4) of word i/4, so image[0..3] become 00 10 00 20.
    for (std::size_t i = 0; i < 8 && i < length; ++i)
        image[i] = std::uint8_t(words[i / 4] >> (8 * (i % 4)) & 0xFF);
}

std::string HexPattern(std::size_t length, std::uint32_t seed)
{
    const std::string end = ":00000001FF\n";
    const std::string data = Pattern(length, seed);
    std::string text;
    std::size_t address = 0;
    // A record of 16 bytes is 44 characters with its newline.
    while (text.size() + 44 + end.size() <= length) {
        const unsigned at = unsigned(address & 0xFFFF);
        // The checksum covers the count byte 0x10 and both address bytes; record type 00 adds
        // nothing.
        unsigned sum = 16 + (at >> 8) + (at & 0xFF);
        char record[64];
        // This prefix is 9 characters; with 32 data digits, 2 checksum digits and the newline, the
        // record is 44.
        int used = std::snprintf(record, sizeof record, ":10%04X00", at);
        for (int i = 0; i < 16; ++i) {
            const unsigned byte = std::uint8_t(data[address + std::size_t(i)]);
            sum += byte;
            used += std::snprintf(record + used, sizeof record - std::size_t(used), "%02X", byte);
        }
        // The two's complement of the low byte, so all the bytes of the record sum to 0 modulo
        // 256.
        std::snprintf(record + used, sizeof record - std::size_t(used), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += record;
        address += 16;
    }
    text += end;
    // Pads with newlines up to length; a length below the end record's 12 characters leaves the
    // text longer than length.
    text.resize(std::max(length, text.size()), '\n');
    return text;
}
