// The device's time costs, computed from the chip table.
#include "TimingModel.h"

namespace sim {

namespace {

std::uint32_t CeilDiv(std::uint64_t a, std::uint32_t b)
{
    return std::uint32_t((a + b - 1) / b);
}

// Units of size unit that begin inside [offset, offset + length).
std::uint32_t UnitsStartingIn(std::uint32_t offset, std::uint32_t length, std::uint32_t unit)
{
    const std::uint64_t end = std::uint64_t(offset) + length;
    return CeilDiv(end, unit) - CeilDiv(offset, unit);
}

}  // namespace

Micros TransferTime(std::uint64_t bytes)
{
    return Micros(bytes * 1'000'000 / kBytesPerSecond);
}

Micros ProgramTime(const ChipInfo& chip, std::uint32_t offset, std::uint32_t length)
{
    if (length == 0)
        return Micros(0);
    const std::uint32_t firstPage = offset / chip.pageSize;
    const std::uint32_t pages = CeilDiv(std::uint64_t(offset) + length, chip.pageSize) - firstPage;
    const std::uint32_t erases = UnitsStartingIn(offset, length, chip.eraseUnit);
    return kPageProgram * pages + Micros(std::uint64_t(erases) * chip.eraseMicros);
}

Micros LimitTime(const ChipInfo& chip, std::uint32_t imageBytes)
{
    return TransferTime(imageBytes) + ProgramTime(chip, 0, imageBytes);
}

}  // namespace sim
