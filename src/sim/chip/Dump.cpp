// Writing the chip's state out as files.
#include "Dump.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sim {

namespace {

std::string BoolArray(const std::vector<bool>& bits)
{
    // An empty vector gives "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < bits.size(); ++i)
        text += std::string(i ? ", " : "") + (bits[i] ? "true" : "false");
    return text + "]";
}

bool WriteFile(const std::filesystem::path& path, const char* data, std::size_t size)
{
    // Truncation replaces an earlier dump; the stream's failure state persists, so the flush
    // result also reports a failed open or write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, std::streamsize(size));
    return bool(out.flush());
}

// Our own texts: quotes and backslashes are all that need escaping.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string TextArray(const NoteList& notes)
{
    // Entries go one per line, indented four spaces, with the closing bracket at two to sit inside
    // the state object; overflow happens only once the list is full, so the marker always follows
    // an entry.
    std::string text = "[";
    for (std::size_t i = 0; i < notes.Entries().size(); ++i)
        text += (i ? ",\n    " : "\n    ") + Quoted(notes.Entries()[i]);
    if (notes.Overflowed())
        text += ",\n    " + Quoted("(more not listed)");
    return text + "\n  ]";
}

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    // Two lower-case hex digits per byte: the 16-byte identifier becomes 32 characters.
    std::string text;
    for (std::uint8_t byte : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", unsigned(byte));
        text += two;
    }
    return text;
}

std::string Counts(const FlashCommandCounts& c)
{
    return "{\"write\": " + std::to_string(c.write) + ", \"erase\": " + std::to_string(c.erase) +
           ", \"lock\": " + std::to_string(c.lock) + ", \"gpnvm\": " + std::to_string(c.gpnvm) + "}";
}

}  // namespace

// "faults" and "unmodelled" appear only when something was noted.
std::string StateJson(const Chip& chip)
{
    std::ostringstream json;
    // The chip id goes out as a decimal number; the name is written unescaped.
    json << "{\n  \"chip\": \"" << chip.Info().name << "\",\n"
         << "  \"cidr\": " << chip.Cidr() << ",\n"
         << "  \"unique_id\": \"" << HexBytes(chip.UniqueId()) << "\",\n"
         << "  \"gpnvm\": " << BoolArray(chip.GpnvmBits()) << ",\n"
         << "  \"locked\": " << BoolArray(chip.LockBits()) << ",\n"
         << "  \"flash_commands\": " << Counts(chip.FlashCommands()) << ",\n"
         << "  \"resets\": " << chip.Resets() << ",\n"
         << "  \"running\": \"" << (chip.RunsFirmware() ? "firmware" : "monitor") << "\"";
    if (!chip.Faults().Entries().empty())
        json << ",\n  \"faults\": " << TextArray(chip.Faults());
    if (!chip.Unmodelled().Entries().empty())
        json << ",\n  \"unmodelled\": " << TextArray(chip.Unmodelled());
    json << "\n}\n";
    return json.str();
}

bool WriteDump(const Chip& chip, const std::filesystem::path& folder, std::string* why)
{
    std::error_code error;
    // The error code keeps a failed directory creation from throwing; it is checked before any
    // file is written.
    std::filesystem::create_directories(folder, error);
    const std::string state = StateJson(chip);
    const auto flash = chip.Flash();
    // Short-circuiting means state.json is not written when flash.bin fails.
    if (!error && WriteFile(folder / "flash.bin", reinterpret_cast<const char*>(flash.data()), flash.size()) &&
        WriteFile(folder / "state.json", state.data(), state.size()))
        return true;
    if (why)
        *why = error ? error.message() : "cannot write into " + folder.string();
    return false;
}

}  // namespace sim
