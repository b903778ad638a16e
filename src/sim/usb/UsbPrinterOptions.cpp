// Parsing the program mode's options: one table row per option.
#include "UsbPrinterOptions.h"

#include "HelpWrap.h"

#include <charconv>
#include <functional>

namespace {

using Setter = std::function<bool(UsbPrinterCommand&, const std::string&)>;

// One row of the option table. A flag has a null valueName and its setter gets an empty string. A
// setter returns false to reject the value, which makes the whole command line fail.
struct Option {
    const char* name;
    const char* valueName;  // null: a flag without value
    const char* help;
    Setter set;
};

// Reads decimal, or hex after a 0x/0X prefix. The whole text must be a number, so "12x" or ""
// fail. For example, "0x18" skips the prefix and reads "18" in base 16, giving 24. "0x" alone has
// size 2, so it is read as decimal, stops at 'x', and fails. A value out of the type's range
// fails. A leading minus sign works only for signed types, as in --pending-ms -1.
template <typename Number>
bool ParseNumber(const std::string& text, Number& out)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, out, hex ? 16 : 10);
    return error == std::errc() && end == last && first != last;
}

// Splits on commas and reads each piece as one byte. An empty piece fails, as in "0x18,". A value
// above 255 overflows std::uint8_t and fails.
bool ParseStatuses(const std::string& text, std::vector<std::uint8_t>& out)
{
    out.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::uint8_t value = 0;
        // On the last piece comma is npos, so comma - start is huge and substr stops at the end of
        // the text.
        if (!ParseNumber(text.substr(start, comma - start), value))
            return false;
        out.push_back(value);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Builds a setter that parses straight into the behaviour field named by the member pointer.
template <typename Number>
Setter Into(Number UsbPrinterBehaviour::*field)
{
    return [field](UsbPrinterCommand& c, const std::string& v) { return ParseNumber(v, c.behaviour.*field); };
}

// Parses into a local first, so the optional field gets a value only once the text has been read
// as a number.
template <typename Number>
Setter IntoOptional(std::optional<Number> UsbPrinterBehaviour::*field)
{
    return [field](UsbPrinterCommand& c, const std::string& v) {
        Number value = 0;
        if (!ParseNumber(v, value))
            return false;
        c.behaviour.*field = value;
        return true;
    };
}

// The table is built once, on first use. Its order is the order of the usage lines.
const std::vector<Option>& Options()
{
    static const std::vector<Option> options{
        {"--dump", "DIR", "write the bytes the printer accepted to DIR/received.bin (several: DIR/printer-N/)",
         [](UsbPrinterCommand& c, const std::string& v) { c.dumpDir = v; return !v.empty(); }},
        {"--serial", "TEXT", "the printer's serial number string",
         [](UsbPrinterCommand& c, const std::string& v) { c.behaviour.serial = v; return true; }},
        {"--accept", "N", "take at most N bytes of each write; 0: none (default: all)",
         IntoOptional(&UsbPrinterBehaviour::acceptPerUrb)},
        {"--pending-ms", "MS", "complete each write MS ms late; -1: never", Into(&UsbPrinterBehaviour::pendingMs)},
        {"--stall-after", "BYTES", "from BYTES accepted on, writes never complete",
         IntoOptional(&UsbPrinterBehaviour::stallAfter)},
        {"--unplug-after", "BYTES", "from BYTES accepted on, the next write ends in an unplug",
         IntoOptional(&UsbPrinterBehaviour::unplugAfter)},
        {"--fail-submits", "N", "the first N writes fail at once", Into(&UsbPrinterBehaviour::failSubmits)},
        {"--status", "B[,B...]", "port-status bytes in turn, the last repeats (default 0x18)",
         [](UsbPrinterCommand& c, const std::string& v) { return ParseStatuses(v, c.behaviour.statuses); }},
        {"--busy", nullptr, "the printer interface is held by another program",
         [](UsbPrinterCommand& c, const std::string&) { c.behaviour.busy = true; return true; }},
        {"--keep-cancelled", nullptr, "never hand back a cancelled write, as a broken host controller",
         [](UsbPrinterCommand& c, const std::string&) { c.behaviour.keepCancelled = true; return true; }},
        {"--printers", "N", "present N update devices (1 to 4)",
         [](UsbPrinterCommand& c, const std::string& v) {
             // The count is parsed first and then held to 1..4, the same bound as --fault-printer.
             return ParseNumber(v, c.behaviour.printers) && c.behaviour.printers >= 1 && c.behaviour.printers <= 4;
         }},
        {"--fault-printer", "N", "the device (from 1) the fault options act on (default 1)",
         [](UsbPrinterCommand& c, const std::string& v) {
             return ParseNumber(v, c.behaviour.faultPrinter) && c.behaviour.faultPrinter >= 1 &&
                    c.behaviour.faultPrinter <= 4;
         }},
        {"--control", "FIFO", "FIFO (made if missing) taking lines \"unplug N\" and \"plug N\"",
         [](UsbPrinterCommand& c, const std::string& v) { c.controlFifo = v; return !v.empty(); }},
        {"--with-others", nullptr, "also present devices 03EB:6006, 03EB:6013 and 0009:0005",
         [](UsbPrinterCommand& c, const std::string&) { c.behaviour.otherDevices = true; return true; }},
    };
    return options;
}

const Option* Find(const std::string& name)
{
    for (const Option& option : Options())
        if (name == option.name)
            return &option;
    return nullptr;
}

}  // namespace

std::optional<UsbPrinterCommand> ParseUsbPrinterCommand(const std::vector<std::string>& args, std::string& error)
{
    UsbPrinterCommand parsed;
    std::size_t i = 0;
    // Scanning stops at the first "--". Everything after it is the command, even words that look
    // like options. "--usb" is skipped wherever it appears before that point. A repeated option
    // overwrites the earlier one.
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--usb")
            continue;
        const Option* option = Find(args[i]);
        if (!option) {
            error = "unknown option " + args[i];
            return std::nullopt;
        }
        std::string value;
        if (option->valueName) {
            // An option that needs a value but comes last, or directly before "--", is an error.
            if (++i == args.size()) {
                error = std::string(option->name) + " needs " + option->valueName;
                return std::nullopt;
            }
            value = args[i];
        }
        if (!option->set(parsed, value)) {
            error = "bad value for " + std::string(option->name) + ": " + value;
            return std::nullopt;
        }
    }
    // This check runs after the loop, so --printers and --fault-printer may come in either order.
    if (parsed.behaviour.faultPrinter > parsed.behaviour.printers) {
        error = "--fault-printer " + std::to_string(parsed.behaviour.faultPrinter) + ": there are only " +
                std::to_string(parsed.behaviour.printers) + " printers";
        return std::nullopt;
    }
    // Here i points at "--", or equals args.size() when there is none. For example, {"--usb",
    // "--", "lp"} gives i = 1, and 2 < 3, so the command is {"lp"}. With no "--", or nothing after
    // it, this fails.
    if (i + 1 >= args.size()) {
        error = "no command given after --";
        return std::nullopt;
    }
    parsed.command.assign(args.begin() + std::ptrdiff_t(i + 1), args.end());
    return parsed;
}

std::string UsbPrinterUsage()
{
    std::string usage = "usage: verdane-sim --usb [options] -- COMMAND [ARGS...]\n";
    for (const Option& option : Options()) {
        std::string left = std::string("  ") + option.name + (option.valueName ? std::string(" ") + option.valueName : "");
        // The left column is padded to 28 characters, or one space past a longer name. For
        // example, "  --fault-printer N" has 19 characters and gets 9 spaces. The help text wraps
        // at 44 columns, with continuation lines indented under the help column.
        left.resize(std::max<std::size_t>(left.size() + 1, 28), ' ');
        usage += left + WrapHelp(option.help, 44, std::string(28, ' ')) + "\n";
    }
    return usage;
}
