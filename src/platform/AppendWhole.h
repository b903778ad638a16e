// Appending whole records to a file that several threads and processes share
// (the update log): no record ever has another's bytes in its middle.
#pragma once

#include <string>

// Appends text to the file in one write, under an exclusive lock on the file
// (created when missing); 0 or the system's error code.
int AppendWhole(const std::string& path, const std::string& text);
