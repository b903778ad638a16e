// Stubs for the dialog's tests: the open-file dialog answered from a queue,
// and the profile pointed at a private folder.
#pragma once

#include "window/FileDialog.h"

#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Answers the open-file dialog with queued names; records the requests.
class FileDialogStub {
public:
    FileDialogStub();
    ~FileDialogStub();
    std::deque<std::string> answers;  // empty string: the user cancelled
    std::vector<OpenFileRequest> requests;
    // Run while the dialog is open (the poll goes on meanwhile).
    std::function<void()> whileOpen;

private:
    OpenFileSink m_old;
};

// Points the profile at a private folder for the test's life.
class ScopedConfigHome {
public:
    ScopedConfigHome();
    ~ScopedConfigHome();
    QString Path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::optional<std::string> m_old;
};
