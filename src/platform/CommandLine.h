// The program's arguments as UTF-8 on every system. Windows hands main() its
// arguments in the ANSI code page, which cannot hold every file name; the wide
// command line can.
#pragma once

#include <string>
#include <vector>

class Utf8CommandLine {
public:
    Utf8CommandLine(int argc, char** argv);
    Utf8CommandLine(const Utf8CommandLine&) = delete;
    Utf8CommandLine& operator=(const Utf8CommandLine&) = delete;

    int Argc() const { return int(m_pointers.size()) - 1; }
    char** Argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_pointers;  // into m_args, ended by a null pointer
};
