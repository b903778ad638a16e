// Build step: writes the simulator's applet files, for every chip and both
// kinds, below the folder given (the programs' folder). The output depends on
// nothing but this source, so every build produces the same bytes.
#include "sim/chip/AppletImage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

bool WriteApplet(const std::filesystem::path& root, sim::AppletKind kind, const sim::ChipInfo& chip)
{
    const std::filesystem::path path = root / sim::AppletRelativePath(kind, chip);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const std::vector<std::uint8_t> image = sim::BuildAppletImage(kind, chip);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (out.flush())
        return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    for (const sim::ChipInfo& chip : sim::Chips())
        for (sim::AppletKind kind : {sim::AppletKind::LowLevelInit, sim::AppletKind::Flash})
            if (!WriteApplet(argv[1], kind, chip))
                return 1;
    return 0;
}
