// --pty: the slave's path is the first line of output; SIGUSR1 unplugs, SIGUSR2
// plugs back in on a new pseudo-terminal whose path is printed the same way
// (as does a reset of the chip into its ROM monitor).
#include "sim/transport/PtyServer.h"
#include "SimModes.h"
#include "SimSignals.h"

#include <cstdio>
#include <memory>

namespace sim {

namespace {

std::unique_ptr<PtyServer> Plug(const SimOptions& options, SimDevice& device)
{
    auto server = std::make_unique<PtyServer>(device.monitor(), options.timing);
    std::printf("%s\n", server->SlavePath().c_str());
    std::fflush(stdout);
    server->Start();
    return server;
}

}  // namespace

int RunPtyMode(const SimOptions& options, SimDevice& device)
{
    std::unique_ptr<PtyServer> server = Plug(options, device);
    for (;;) {
        const int signal = WaitForSignal(std::chrono::milliseconds(200));
        if (signal == SIGINT || signal == SIGTERM)
            break;
        if (signal == SIGUSR1)
            server->Unplug();
        // A chip reset into its ROM monitor comes back by itself.
        const bool reenumerates = server->Unplugged() && device.monitor().Reenumerates();
        if ((signal == SIGUSR2 || reenumerates) && server->Unplugged()) {
            server.reset();
            device.monitor().Replug();
            server = Plug(options, device);
        }
    }
    server.reset();
    return DumpIfAsked(options, device) ? 0 : 1;
}

}  // namespace sim
