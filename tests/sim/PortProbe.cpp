// Runs under verdane-sim as a host program would: lists serial ports with
// QSerialPortInfo and talks to the monitor through the port's device node.
//   sim_port_probe list         one line per port: "<node> <vid> <pid>" (hex; - when absent)
//   sim_port_probe read NODE    N#, then the chip id: prints "cidr <hex>", exit 1 on no answer
//   sim_port_probe replug       SIGUSR1 then SIGUSR2 to the simulator; prints the new node
//                               and its chip id
#include <QCoreApplication>
#include <QSerialPortInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kWaitMs = 5000;

void List()
{
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        std::printf("%s %s %s\n", port.systemLocation().toLocal8Bit().constData(),
                    port.hasVendorIdentifier() ? QByteArray::number(port.vendorIdentifier(), 16).constData() : "-",
                    port.hasProductIdentifier() ? QByteArray::number(port.productIdentifier(), 16).constData() : "-");
    }
}

// The node of the first port with the monitor's ids, or "".
std::string MonitorPort()
{
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        if (port.vendorIdentifier() == 0x03EB && port.productIdentifier() == 0x6124)
            return port.systemLocation().toStdString();
    return {};
}

bool Receive(int fd, char* out, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        const ssize_t n = ::read(fd, out + got, count - got);
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

// A port shows up in the list a moment before its node exists, as with udev.
int OpenPort(const std::string& node)
{
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < kWaitMs / 20; ++tries) {
        fd = ::open(node.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 && errno == ENOENT)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        else
            break;
    }
    return fd;
}

int Read(const std::string& node)
{
    const int fd = OpenPort(node);
    if (fd < 0) {
        std::printf("open %s: %s\n", node.c_str(), std::strerror(errno));
        return 1;
    }
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    unsigned char reply[4];
    const bool ok = ::write(fd, "N#", 2) == 2 && Receive(fd, reinterpret_cast<char*>(reply), 2) &&
                    ::write(fd, "w400E0740,#", 11) == 11 && Receive(fd, reinterpret_cast<char*>(reply), 4);
    ::close(fd);
    if (!ok) {
        std::printf("no answer\n");
        return 1;
    }
    std::printf("cidr %02x%02x%02x%02x\n", reply[3], reply[2], reply[1], reply[0]);
    return 0;
}

// Polls the port list until the monitor's port is present (or absent).
std::string AwaitPort(bool present)
{
    for (int tries = 0; tries < kWaitMs / 20; ++tries) {
        const std::string node = MonitorPort();
        if (node.empty() != present)
            return node;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return present ? "" : "still there";
}

int Replug()
{
    ::kill(::getppid(), SIGUSR1);
    if (!AwaitPort(false).empty()) {
        std::printf("unplug not seen\n");
        return 1;
    }
    ::kill(::getppid(), SIGUSR2);
    const std::string node = AwaitPort(true);
    std::printf("replugged %s\n", node.c_str());
    return node.empty() ? 1 : Read(node);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "list") {
        List();
        return 0;
    }
    if (mode == "read" && argc > 2)
        return Read(argv[2]);
    if (mode == "replug")
        return Replug();
    std::fprintf(stderr, "usage: %s list | read NODE | replug\n", argv[0]);
    return 2;
}
