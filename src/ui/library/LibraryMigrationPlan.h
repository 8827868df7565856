#pragma once

#include "library/LibraryRoot.h"
#include "model/ClipModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

// What the library migration sheet shows for its current choices: the roots listed, the events
// that would move and the bytes they need (known sizes only). Pure.
struct MigrationPlanInput {
    QList<ClipModel> clips;          // the library's events, in library order
    QList<LibraryRoot> libraryRoots; // as the library gives them
    QList<LibraryRoot> manualRoots;  // added by hand, in order
    QSet<QString> selectedRoots;     // ticked root paths
    QString destination;             // standardized path
    QHash<QString, int64_t> sizes;   // size cache by event key
};

struct MigrationPlan {
    QList<LibraryRoot> displayedRoots;
    QSet<QString> manualPaths;
    QList<ClipModel> events;
    int64_t neededBytes = 0;
};

MigrationPlan planMigration(const MigrationPlanInput &input);
// The warning shows when both numbers are known (at least 1) and the need exceeds the room.
bool migrationSpaceWarningShown(int64_t needed, int64_t available);
// The standardized form of a path ("." and ".." resolved, no trailing separator).
QString standardizedPath(const QString &path);
// The standardized parent folder of a path.
QString parentPath(const QString &path);
