#pragma once

#include "ui/library/FolderChooser.h"
#include "ui/library/LibraryWindowController.h"

#include <QList>

#include <functional>
#include <utility>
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

// Deferred steps held until the test runs them. (Not the viewer's ManualScheduler: one name,
// two classes in one test program would break the one-definition rule.)
struct ScriptedSteps {
    struct Step {
        int milliseconds;
        std::function<void()> step;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Step>> steps;

    LibraryWindowController::Scheduler scheduler()
    {
        return [this](int ms, std::function<void()> step) {
            auto entry = std::make_shared<Step>(Step{ms, std::move(step)});
            steps.push_back(entry);
            return std::function<void()>([entry] { entry->cancelled = true; });
        };
    }
    // Runs every pending step (and the ones they schedule).
    int runAll()
    {
        int ran = 0;
        while (!steps.empty()) {
            auto pending = std::move(steps);
            steps.clear();
            for (auto &entry : pending)
                if (!entry->cancelled) {
                    entry->step();
                    ++ran;
                }
        }
        return ran;
    }
};
