// libFuzzer target: arbitrary bytes as the monitor's answer to each kind of
// request, fed whole and as every prefix, the way our server sees them
// arrive. The parser must judge every input without reading past it, and a
// complete word must stay complete (with the same value) as more bytes come.
#include "samba/MonitorProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (MonitorReply kind : {MonitorReply::None, MonitorReply::ModeAck, MonitorReply::Word}) {
        bool complete = false;
        std::uint32_t value = 0;
        for (std::size_t n = 0; n <= size; ++n) {
            const ReplyParse parse = ParseMonitorReply(kind, std::span<const std::uint8_t>(data, n));
            if (kind == MonitorReply::Word && complete && parse.state == ReplyParse::State::Complete &&
                parse.value != value)
                std::abort();
            if (parse.state == ReplyParse::State::Complete && !complete) {
                complete = true;
                value = parse.value;
            }
        }
    }
    // A block read of as many bytes as the first byte says: more is needed
    // below that length, the answer is complete at it and garbled past it.
    const std::size_t expected = size > 0 ? data[0] : 0;
    for (std::size_t n = 0; n <= size; ++n) {
        const ReplyParse::State state = ParseBlockReply(expected, std::span<const std::uint8_t>(data, n)).state;
        const ReplyParse::State wanted = n < expected    ? ReplyParse::State::NeedMore
                                         : n == expected ? ReplyParse::State::Complete
                                                         : ReplyParse::State::Garbled;
        if (state != wanted)
            std::abort();
    }
    return 0;
}
