#include "platform/SystemError.h"

#include <cstring>
#include <locale.h>
#include <string_view>

namespace {

// Owns a locale object.
class Locale {
public:
    Locale(int mask, const char* name) : m_locale(newlocale(mask, name, static_cast<locale_t>(nullptr))) {}
    ~Locale()
    {
        if (m_locale != static_cast<locale_t>(nullptr))
            freelocale(m_locale);
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
    bool Valid() const { return m_locale != static_cast<locale_t>(nullptr); }
    locale_t get() const { return m_locale; }

private:
    locale_t m_locale;
};

}  // namespace

std::optional<std::string> SystemErrorTextZh(int code)
{
    // The messages and the character set both: without the latter the text
    // comes out as question marks.
    Locale zh(LC_MESSAGES_MASK | LC_CTYPE_MASK, "zh_CN.UTF-8");
    Locale c(LC_MESSAGES_MASK | LC_CTYPE_MASK, "C");
    if (!zh.Valid() || !c.Valid())
        return std::nullopt;
    const std::string english = strerror_l(code, c.get());
    // A code the system does not know is no text of the system's.
    if (std::string_view(english).starts_with("Unknown error"))
        return std::nullopt;
    std::string text = strerror_l(code, zh.get());
    // An untranslated message comes back in English: that is not the text we want.
    if (text.empty() || text == english)
        return std::nullopt;
    return text;
}

std::string SystemErrorText(int code)
{
    Locale c(LC_MESSAGES_MASK | LC_CTYPE_MASK, "C");
    if (!c.Valid())
        return "error " + std::to_string(code);
    return strerror_l(code, c.get());
}
