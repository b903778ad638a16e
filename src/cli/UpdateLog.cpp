// The update record as JSON (nlohmann-json does the escaping).
#include "UpdateLog.h"

#include "platform/AppendWhole.h"
#include "platform/SystemError.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

nlohmann::json OrNull(const std::string& text)
{
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

std::string HexId(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

}  // namespace

std::string RecordJson(const UpdateRecord& r)
{
    const bool ok = r.exitCode == 0;
    nlohmann::ordered_json line{
        {"time", r.utcTime},
        {"route", RouteName(r.route)},
        {"printer", r.name},
        {r.route == Route::Usb ? "device" : "port", r.path},
        {"usb_serial", OrNull(r.usbSerial)},
        {"chip", OrNull(r.chipName)},
        {"chip_id", r.chipName.empty() ? nlohmann::json(nullptr) : nlohmann::json(HexId(r.chipId))},
        {"image", r.imageFile},
        {"image_bytes", r.imageBytes},
        {"image_sha256", OrNull(r.imageSha256)},  // null when the image was refused unread
        {"bytes_written", r.bytesWritten},
        {"verified", r.verified},
        {"boot_from_flash", r.route == Route::Samba && ok && r.action == "update" ? nlohmann::json(!r.bootBitLeftClear)
                                                                                     : nlohmann::json(nullptr)},
        {"action", r.action},
        {"reset", r.route == Route::Samba ? nlohmann::json(r.chipReset) : nlohmann::json(nullptr)},
        {"seconds", double(std::int64_t(r.seconds * 1000)) / 1000.0},
        {"result", ok ? "ok" : r.stopped ? "stopped" : "failed"},
        {"exit_code", r.exitCode},
        {"failed_step", ok ? nlohmann::json(nullptr) : nlohmann::json(r.step)},
        {"reason", ok ? nlohmann::json(nullptr) : nlohmann::json(r.reason)},
    };
    // Names and texts from devices may hold anything: invalid UTF-8 is
    // replaced, never thrown on.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AppendRecord(const std::string& logPath, const UpdateRecord& record, std::string* why)
{
    const int error = AppendWhole(logPath, RecordJson(record) + "\n");
    if (error != 0 && why != nullptr)
        *why = SystemErrorText(error);
    return error == 0;
}
