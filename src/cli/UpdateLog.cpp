// The update record as JSON (nlohmann-json does the escaping).
#include "UpdateLog.h"

#include "platform/AppendWhole.h"
#include "platform/HostName.h"
#include "platform/SystemError.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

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

// One identifier per run of the program, so that a run's lines can be told
// from another's in a log that several runs and stations share.
std::string NewRunId()
{
    std::random_device random;
    char text[40];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", unsigned(random()), unsigned(random()), unsigned(random()),
                  unsigned(random()));
    return text;
}

}  // namespace

const RunDetails& ThisRun()
{
    static const RunDetails run{VERDANE_VERSION, HostName(), NewRunId()};
    return run;
}

std::string RecordJson(const UpdateRecord& r)
{
    const bool ok = r.exitCode == 0;
    const RunDetails& run = ThisRun();
    nlohmann::ordered_json line{
        {"time", r.utcTime},
        {"started", OrNull(r.utcStarted)},
        {"route", RouteName(r.route)},
        {"printer", r.name},
        {r.route == Route::Usb ? "device" : "port", r.route == Route::Usb && !r.device.empty() ? r.device : r.path},
        {"usb_path", OrNull(r.usbPath)},
        {"usb_serial", OrNull(r.usbSerial)},
        {"chip", OrNull(r.chipName)},
        {"chip_id", r.chipName.empty() ? nlohmann::json(nullptr) : nlohmann::json(HexId(r.chipId))},
        {"chip_unique_id", OrNull(r.chipUniqueId)},
        {"image", r.imagePath},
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
        {"verdane_version", run.version},
        {"host", OrNull(run.host)},
        {"run_id", run.id},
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
