// --log FILE: one JSON object per finished update, one line each, appended so
// that updates finishing at once and several verdane-cli processes sharing
// the file never mix their lines.
#pragma once

#include "Station.h"

#include <string>

// What every line of one run of the program shares.
struct RunDetails {
    std::string version;  // verdane-cli's
    std::string host;     // the machine's name
    std::string id;       // 32 hex digits, new for each run
};
const RunDetails& ThisRun();

// The record as one line of JSON, without the newline.
std::string RecordJson(const UpdateRecord& record);
// Appends the line; false (with the system's reason in *why) when it cannot.
bool AppendRecord(const std::string& logPath, const UpdateRecord& record, std::string* why);
