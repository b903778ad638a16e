/*
 * Routes GetOpenFileName through a replaceable sink function, which by default shows a Qt
 * open-file dialog. SetOpenFileSink installs another sink and returns the previous one; an empty
 * sink restores the real dialog. A mutex guards the sink. GetOpenFileName copies it under the lock
 * and calls the copy after releasing it, so a dialog that blocks holds no lock and a sink may
 * itself call SetOpenFileSink.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include <mutex>

namespace {

// Guards every read and write of the sink returned by Sink().
std::mutex g_mutex;

// The system's open dialog. It does not insist that a typed name exist: the
// caller opens the file and reports what the system says.
std::string RealOpenFileDialog(const OpenFileRequest& request)
{
    QStringList filters;
    for (const FileFilter& f : request.filters) {
        QString description = QString::fromStdString(f.description);
        QString pattern = QString::fromStdString(f.pattern);
        // A description "Text files" with pattern "*.txt" becomes "Text files (*.txt)". A
        // description that already contains "(*.txt)" is kept as it is.
        filters << (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? description
                        : description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    QFileDialog dialog(request.owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(QString::fromStdString(request.initialDir));
    dialog.setNameFilters(filters);
    // An out-of-range filterIndex leaves the dialog's own choice of filter.
    if (request.filterIndex >= 0 && request.filterIndex < filters.size())
        dialog.selectNameFilter(filters[request.filterIndex]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

// The function-local static is set to the real dialog on first use.
OpenFileSink& Sink()
{
    static OpenFileSink sink = RealOpenFileDialog;
    return sink;
}

}  // namespace

OpenFileSink SetOpenFileSink(OpenFileSink sink)
{
    std::lock_guard lock(g_mutex);
    OpenFileSink old = std::move(Sink());
    Sink() = sink ? std::move(sink) : OpenFileSink(RealOpenFileDialog);
    return old;
}

std::string GetOpenFileName(const OpenFileRequest& request)
{
    OpenFileSink sink;
    {
        std::lock_guard lock(g_mutex);
        sink = Sink();
    }
    return sink(request);
}
