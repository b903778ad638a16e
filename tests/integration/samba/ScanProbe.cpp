// A host for the umockdev test: scans with our server as the product does,
// prints every name, opens the first ROM-monitor port by its name and prints
// the chip id read through it. Exit status 0 only if all of that worked.
#include "samba/RomMonitorServer.h"

#include <cstdio>
#include <cstring>

int main()
{
    const auto server = CreateRomMonitorServer();
    PortSlots slots;
    server->SbScanPorts(slots.list);

    const std::uint8_t* monitor = nullptr;
    for (const auto& slot : slots.buffers) {
        const char* name = reinterpret_cast<const char*>(slot);
        if (*name != '\0')
            std::printf("port %s\n", name);
        if (monitor == nullptr && std::strstr(name, "\\USBserial\\COM") != nullptr)
            monitor = slot;
    }
    if (monitor == nullptr)
        return 2;

    std::int32_t handle = 0, value = 0, error = -1;
    server->SbOpen(monitor, &handle);
    if (handle == 0)
        return 3;
    server->SbReadWord(handle, &value, std::int32_t(0x400E0740), &error);
    server->SbClose(handle);
    std::printf("cidr %08x error %d\n", unsigned(value), error);
    return error == 0 ? 0 : 4;
}
