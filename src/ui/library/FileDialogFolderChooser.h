#pragma once

#include "ui/library/FolderChooser.h"

class QWidget;

// The folder panels as QFileDialog, window-modal over `parent`: the message as the dialog's
// title and label, the prompt on the accept button; several folders when the request allows.
class FileDialogFolderChooser : public FolderChooser
{
  public:
    explicit FileDialogFolderChooser(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget *parent) { m_parent = parent; }
    QStringList chooseFolders(const FolderPanelRequest &request) override;

  private:
    QWidget *m_parent;
};
