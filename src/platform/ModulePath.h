// Where the running executable lies; applets and the demo are found beside it.
#pragma once

#include <filesystem>

std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableDir();
