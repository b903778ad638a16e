// POSIX programs get their arguments as the bytes the caller gave, which on
// our systems are UTF-8 already; the terminal needs nothing.
#include "platform/CommandLine.h"

Utf8CommandLine::Utf8CommandLine(int argc, char** argv) : m_args(argv, argv + argc)
{
    for (std::string& arg : m_args)
        m_pointers.push_back(arg.data());
    m_pointers.push_back(nullptr);
}
