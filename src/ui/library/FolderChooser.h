#pragma once

#include <QString>
#include <QStringList>

// The folder panels of the library window, behind one small interface so that tests script the
// answers. Every panel chooses folders only (never files).
struct FolderPanelRequest {
    QString message;     // shown above the folders
    QString prompt;      // the default button's title
    QString startFolder; // empty: the panel's own default
    bool allowsMultiple = false;
};

class FolderChooser
{
  public:
    virtual ~FolderChooser() = default;
    // Runs the panel modally (window-modal where the panel can be). The chosen folders in the
    // panel's order; empty when cancelled or nothing was chosen.
    virtual QStringList chooseFolders(const FolderPanelRequest &request) = 0;
};
