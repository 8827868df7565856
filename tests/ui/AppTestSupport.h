#pragma once

#include "app/UpdateChecker.h"
#include "app/VantorelProApp.h"
#include "highlights/CompilationStore.h"
#include "model/UndoCoordinator.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <memory>

// An application object over a temporary settings file, with its own undo bridge and a
// disabled update check.
struct AppFixture {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    UndoCoordinator undo;
    UpdateChecker updates{QString(), QStringLiteral("2.1"), {}};
    std::unique_ptr<CompilationStore> reels; // the windows' reels: a file of the test's own
    std::unique_ptr<VantorelProApp> app;

    explicit AppFixture(const Json &stored = Json::object())
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        for (auto it = stored.begin(); it != stored.end(); ++it)
            defaults->setValue(QString::fromStdString(it.key()), it.value());
        start();
    }
    void start()
    {
        if (!reels)
            reels = std::make_unique<CompilationStore>(dir.filePath("compilations.json"));
        app = std::make_unique<VantorelProApp>(*defaults, undo, updates, AppPools::current());
        app->setCompilationStore(reels.get());
    }
    std::optional<Json> stored(const char *key) const { return defaults->value(QString::fromLatin1(key)); }
};
