// The dialog tests' stubs of DialogTestSupport.h: queued file answers, a private profile.
#include "DialogTestSupport.h"

#include <cstdlib>

// Saves the sink this stub replaces, so the destructor can put it back.
FileDialogStub::FileDialogStub()
{
    // The sink records every request and runs whileOpen before answering, so a test can act while
    // the dialog counts as open. It then pops the oldest queued answer, or returns an empty string
    // once the queue is empty.
    m_old = SetOpenFileSink([this](const OpenFileRequest& request) {
        requests.push_back(request);
        if (whileOpen)
            whileOpen();
        if (answers.empty())
            return std::string();
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

FileDialogStub::~FileDialogStub()
{
    // Puts back whichever sink was installed when this stub was built.
    SetOpenFileSink(m_old);
}

ScopedConfigHome::ScopedConfigHome()
{
    // Keeps any earlier value so the destructor can restore it. An absent variable leaves m_old
    // empty, and the variable is unset again afterwards.
    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
        m_old = old;
    // The overwrite flag of 1 makes the temporary folder replace any earlier value for the test's
    // life.
    setenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit().constData(), 1);
}

ScopedConfigHome::~ScopedConfigHome()
{
    if (m_old)
        setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
