// The wide command line, split the way the system splits it, as UTF-8. The
// console's code page is left as the caller set it: our text reaches a
// console through WriteText (ConsoleText.h).
#include "platform/CommandLine.h"

#include "Utf16.h"

#include <windows.h>

#include <shellapi.h>

Utf8CommandLine::Utf8CommandLine(int argc, char** argv)
{
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            m_args.push_back(Narrow(wide[i]));
        LocalFree(wide);
    } else {
        m_args.assign(argv, argv + argc);
    }
    for (std::string& arg : m_args)
        m_pointers.push_back(arg.data());
    m_pointers.push_back(nullptr);
}
