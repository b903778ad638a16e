#include "SystemError.h"

#include <clocale>
#include <cstring>
#include <locale.h>

std::optional<std::string> SystemErrorTextZh(int code)
{
    locale_t zh = newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", static_cast<locale_t>(nullptr));
    if (zh == static_cast<locale_t>(nullptr))
        return std::nullopt;
    locale_t c = newlocale(LC_MESSAGES_MASK, "C", static_cast<locale_t>(nullptr));
    std::string text = strerror_l(code, zh);
    std::string english = c != static_cast<locale_t>(nullptr) ? strerror_l(code, c) : "";
    freelocale(zh);
    if (c != static_cast<locale_t>(nullptr))
        freelocale(c);
    // An untranslated message comes back in English: that is not the text we want.
    if (text.empty() || text == english)
        return std::nullopt;
    return text;
}
