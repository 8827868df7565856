#pragma once

#include <QString>

#include <optional>

class QWidget;

// The save panel of an export, behind one small interface so that tests script the answer.
struct ExportSavePanelRequest {
    QString title;        // "Export Video"
    QString proposedName; // "<event>_export.mp4"
    QString startFolder;  // empty: wherever the panel opens by default
};

class ExportSavePanel
{
  public:
    virtual ~ExportSavePanel() = default;
    // Runs the panel modally; the chosen file's path, or none when the user cancelled.
    virtual std::optional<QString> chooseFile(const ExportSavePanelRequest &request) = 0;
};

// The desktop's save dialog (QFileDialog), MPEG-4 movies only, creating folders allowed.
class FileDialogExportSavePanel : public ExportSavePanel
{
  public:
    explicit FileDialogExportSavePanel(QWidget *parent) : m_parent(parent) {}
    std::optional<QString> chooseFile(const ExportSavePanelRequest &request) override;

  private:
    QWidget *m_parent;
};
