#include "ui/export/ExportSavePanel.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> FileDialogExportSavePanel::chooseFile(const ExportSavePanelRequest &request)
{
    QFileDialog panel(m_parent, request.title);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("MPEG-4 Movie (*.mp4)"));
    panel.setDefaultSuffix(QStringLiteral("mp4"));
    if (!request.startFolder.isEmpty() && QDir(request.startFolder).exists())
        panel.setDirectory(request.startFolder);
    panel.selectFile(request.proposedName);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = panel.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}
