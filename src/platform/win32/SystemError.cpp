// System error texts through FormatMessageW: the system's message table, then
// the network messages, in the language asked for.
#include "platform/SystemError.h"

#include "Utf16.h"

#include <windows.h>

namespace {

constexpr DWORD kChinesePrc = 2052;  // MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
constexpr DWORD kUserLanguage = 0;   // the system's choice: the user's language, then fallbacks

std::optional<std::string> Format(DWORD source, HMODULE module, int code, DWORD language)
{
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source;
    const DWORD length = FormatMessageW(flags, module, DWORD(code), language, reinterpret_cast<wchar_t*>(&text),
                                        0, nullptr);
    if (length == 0 || text == nullptr)
        return std::nullopt;
    std::string utf8 = Narrow(std::wstring_view(text, length));
    LocalFree(text);
    return utf8;
}

}  // namespace

// As the text comes, with the system's line end: the box shows it that way.
std::optional<std::string> SystemErrorTextZh(int code)
{
    if (auto text = Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, kChinesePrc))
        return text;
    HMODULE netmsg = LoadLibraryExW(L"netmsg.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (netmsg == nullptr)
        return std::nullopt;
    std::optional<std::string> text = Format(FORMAT_MESSAGE_FROM_HMODULE, netmsg, code, kChinesePrc);
    FreeLibrary(netmsg);
    return text;
}

// One line: the command line puts it after its own words.
std::string SystemErrorText(int code)
{
    std::optional<std::string> text = Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, kUserLanguage);
    if (!text)
        return "error " + std::to_string(code);
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r' || text->back() == ' ' ||
                              text->back() == '.'))
        text->pop_back();
    return *text;
}
