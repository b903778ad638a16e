// The system's open-file dialog over Qt's QFileDialog.
#include "window/OpenFileDialog.h"

#include "QtTypes.h"

#include <QFileDialog>
#include <QStringList>

// It does not insist that a typed name exist: the caller opens the file and
// reports what the system says.
std::string ShowOpenFileDialog(const OpenFileRequest& request)
{
    QStringList filters;
    for (const FileFilter& f : request.filters) {
        QString description = QString::fromStdString(f.description);
        QString pattern = QString::fromStdString(f.pattern);
        filters << (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? description
                        : description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    QFileDialog dialog(WidgetOf(request.owner));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(QString::fromStdString(request.initialDir));
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 0 && request.filterIndex < filters.size())
        dialog.selectNameFilter(filters[request.filterIndex]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}
