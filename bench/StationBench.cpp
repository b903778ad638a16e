// verdane-cli flash --all on a simulated station with the timing model on:
// the time to update 4 printers at once divided by the time for one (the work
// is waiting on the devices, so the goal is a ratio near 1), and the command
// line's CPU time per printer. Prints figures; asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string kBin = VERDANE_BIN_DIR;
const std::string kApplets = VERDANE_SIM_APPLET_DIR;
constexpr std::size_t kImageBytes = 200000;

// A firmware-looking image: stack pointer in SRAM, reset vector in the image.
std::string WriteImage()
{
    const std::string path = "/tmp/verdane-station-bench-" + std::to_string(::getpid()) + ".bin";
    std::string bytes(kImageBytes, '\0');
    std::mt19937 random(1);
    for (char& byte : bytes)
        byte = char(random());
    const unsigned char head[8] = {0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x40, 0x00};
    bytes.replace(0, 8, reinterpret_cast<const char*>(head), 8);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct Run {
    double seconds = 0;
    double cliCpuSeconds = 0;
    int status = -1;
};

// verdane-sim --timing --printers N -- sh -c 'verdane-cli flash IMAGE --all ...; times':
// the shell's `times` gives its children's CPU time, the command line's alone.
Run Station(unsigned printers, const std::string& image)
{
    const std::string out = "/tmp/verdane-station-bench-" + std::to_string(::getpid()) + ".times";
    const std::string script = "'" + kBin + "/verdane-cli' flash '" + image + "' --all --quiet --applets '" +
                               kApplets + "' >/dev/null; s=$?; times > '" + out + "'; exit $s";
    const std::vector<std::string> args{kBin + "/verdane-sim", "--timing", "--printers", std::to_string(printers),
                                        "--", "/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::waitpid(pid, &run.status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Second line of `times`: the children's user and system time, "0m0.120s 0m0.030s".
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    double userMin = 0, user = 0, sysMin = 0, sys = 0;
    if (std::sscanf(line.c_str(), "%lfm%lfs %lfm%lfs", &userMin, &user, &sysMin, &sys) == 4)
        run.cliCpuSeconds = userMin * 60 + user + sysMin * 60 + sys;
    std::remove(out.c_str());
    return run;
}

}  // namespace

int main()
{
    const std::string image = WriteImage();
    const Run one = Station(1, image);
    const Run four = Station(4, image);
    std::remove(image.c_str());
    if (one.status != 0 || four.status != 0) {
        std::printf("a run failed (wait status %d and %d)\n", one.status, four.status);
        return 1;
    }
    std::printf("station of simulated SAM4S4 printers, %zu-byte image, timing model on\n", kImageBytes);
    std::printf("  1 printer : %6.2f s wall, command line CPU %.3f s\n", one.seconds, one.cliCpuSeconds);
    std::printf("  4 printers: %6.2f s wall, command line CPU %.3f s (%.3f s per printer)\n", four.seconds,
                four.cliCpuSeconds, four.cliCpuSeconds / 4);
    std::printf("  ratio 4/1 : %.3f (goal <= 1.15)\n", four.seconds / one.seconds);
    return 0;
}
