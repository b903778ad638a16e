// Placeholder for the built-in server until the serial transport is in: it
// reports no ports, and every operation fails.
#include "SambaConnection.h"

namespace {

class NoPortServer : public SambaServer {
public:
    void SbScanPorts(std::uint8_t**) override {}
    void SbOpen(const std::uint8_t*, std::int32_t* handle) override { *handle = 0; }
    void SbClose(std::int32_t) override {}
    void SbReadWord(std::int32_t, std::int32_t*, std::int32_t, std::int32_t* error) override { *error = 1; }
    void SbWriteWord(std::int32_t, std::int32_t, std::int32_t, std::int32_t* error) override { *error = 1; }
    void SbWriteBlock(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t* error) override
    {
        *error = 1;
    }
    void SbGo(std::int32_t, std::int32_t, std::int32_t* error) override { *error = 1; }
};

}  // namespace

std::shared_ptr<SambaServer> CreateBuiltinSambaServer(int&)
{
    return std::make_shared<NoPortServer>();
}
