#include "ui/export/ExportSavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

std::optional<QString> FileDialogExportSavePanel::chooseFile(const ExportSavePanelRequest &request)
{
    QFileDialog panel(m_parent, request.title);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("MPEG-4 Movie (*.mp4)"));
    panel.setDefaultSuffix(QStringLiteral("mp4"));
    // No folder of the user's last export (or it is gone): the user's videos folder, or home,
    // never the program's working folder.
    QString start = request.startFolder;
    if (start.isEmpty() || !QDir(start).exists())
        start = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::homePath();
    panel.setDirectory(start);
    panel.selectFile(request.proposedName);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = panel.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}
