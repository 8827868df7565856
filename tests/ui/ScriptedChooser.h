#pragma once

#include "ui/library/FolderChooser.h"

#include <QList>

#include <vector>

// Folder panels answered from a script; every request is kept for the test to read.
class ScriptedChooser : public FolderChooser
{
  public:
    QStringList chooseFolders(const FolderPanelRequest &request) override
    {
        requests.push_back(request);
        if (answers.isEmpty())
            return {};
        return answers.takeFirst();
    }
    QList<QStringList> answers;
    std::vector<FolderPanelRequest> requests;
};
