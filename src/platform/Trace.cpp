// One trace file for the whole process, behind a lock.
#include "Trace.h"

#include "Crc32.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace {

struct TraceFile {
    std::mutex mutex;
    std::ofstream out;
    std::chrono::steady_clock::time_point start;
};

TraceFile& File()
{
    static TraceFile file;
    return file;
}

std::atomic<bool> g_tracing{false};


// One field: nothing in it may split the line.
std::string Field(std::string_view text)
{
    std::string field;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(byte));
            field += escaped;
        } else {
            field += c;
        }
    }
    return field.empty() ? "-" : field;
}

// The text runs to the end of the line: only line breaks are escaped.
std::string Rest(std::string_view text)
{
    std::string rest;
    for (const char c : text)
        rest += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return rest;
}

}  // namespace

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool StartTrace(const std::string& path, std::string_view program, std::string* why)
{
    TraceFile& file = File();
    const std::lock_guard lock(file.mutex);
    file.out.close();
    file.out.clear();
    file.out.open(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::trunc);
    if (!file.out) {
        if (why != nullptr)
            *why = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    file.start = std::chrono::steady_clock::now();
    file.out << "# verdane protocol trace by " << program << ", started " << UtcNow()
             << "; fields: seconds route device direction text\n";
    file.out.flush();
    g_tracing.store(true, std::memory_order_release);
    return true;
}

void StopTrace()
{
    TraceFile& file = File();
    const std::lock_guard lock(file.mutex);
    g_tracing.store(false, std::memory_order_release);
    file.out.close();
}

bool Tracing()
{
    return g_tracing.load(std::memory_order_acquire);
}

void TraceLine(std::string_view route, std::string_view device, char direction, std::string_view text)
{
    if (!Tracing())
        return;
    TraceFile& file = File();
    const std::lock_guard lock(file.mutex);
    if (!file.out.is_open())
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - file.start).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", seconds);
    file.out << time << ' ' << Field(route) << ' ' << Field(device) << ' ' << direction << ' ' << Rest(text) << '\n';
    file.out.flush();
}

std::string TraceBlock(std::span<const std::uint8_t> bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%zu bytes crc32 0x%08X", bytes.size(), unsigned(Crc32(bytes)));
    return text;
}

std::string TraceHex(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t kShown = 32;
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, i == 0 ? "%02x" : " %02x", unsigned(bytes[i]));
        text += two;
    }
    if (bytes.size() > kShown)
        text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text.empty() ? "(nothing)" : text;
}
