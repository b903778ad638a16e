// Restarting the current program under umockdev's preload library.
#include "PreloadReexec.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The file holds each argument ended by a NUL: "a\0b\0" gives {"a", "b"}, with no empty entry
// after the last NUL, and a final argument without one is kept as well.
std::vector<std::string> OwnCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return args;
}

void Prepend(const char* name, const std::string& value, char separator)
{
    const char* old = std::getenv(name);
    // A value "X" before an old "Y" gives "X:Y"; an unset or empty variable gives just "X".
    const std::string joined = old && *old ? value + separator + old : value;
    setenv(name, joined.c_str(), 1);
}

}  // namespace

const char* UmockdevPreloadLibrary()
{
    return "libumockdev-preload.so.0";
}

bool UmockdevPreloadActive()
{
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

void RestartUnderUmockdevPreload()
{
    // The restarted program finds the library in LD_PRELOAD and returns here, which ends the
    // restarts.
    if (UmockdevPreloadActive())
        return;
    std::vector<std::string> args = OwnCommandLine();
    if (args.empty())
        return;
    Prepend("LD_PRELOAD", UmockdevPreloadLibrary(), ':');
    // A sanitizer runtime wants to come first among the loaded libraries; the
    // preload library is placed before it on purpose.
    Prepend("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Runs the same executable again with the same arguments and the environment changed above; on
    // success it never returns, on failure LD_PRELOAD and ASAN_OPTIONS stay changed.
    execv("/proc/self/exe", argv.data());
}
