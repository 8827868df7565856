/*
 * Works out what the migration sheet shows from a snapshot of library state: the roots to list,
 * the events that would move and their known total size. Paths are compared after QDir::cleanPath.
 */
#include "ui/library/LibraryMigrationPlan.h"

#include <QDir>

QString standardizedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString clean = QDir::cleanPath(path);
    return clean;
}

QString parentPath(const QString &path)
{
    const QString clean = standardizedPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    // No slash, or only the leading one, yields "/": "a" and "/a" both have "/" as parent.
    if (slash <= 0)
        return QStringLiteral("/");
    return clean.left(slash);
}

MigrationPlan planMigration(const MigrationPlanInput &in)
{
    MigrationPlan plan;
    for (const LibraryRoot &root : in.manualRoots)
        plan.manualPaths.insert(root.path);
    for (const LibraryRoot &root : in.libraryRoots)
        if (!plan.manualPaths.contains(root.path))
            plan.displayedRoots.append(root);
    // A library root that is also manual is listed once, among the manual roots at the end.
    plan.displayedRoots.append(in.manualRoots);

    const QString destination = standardizedPath(in.destination);
    QList<QString> rootPaths;
    for (const LibraryRoot &root : plan.displayedRoots)
        rootPaths.append(root.path);

    for (const ClipModel &clip : in.clips) {
        const QString eventPath = standardizedPath(clip.folderURL);
        // An event already directly inside the destination is not moved again.
        if (parentPath(eventPath) == destination)
            continue;
        // No ticked root means every event is taken.
        bool take = in.selectedRoots.isEmpty();
        if (!take) {
            QString owner;
            for (const QString &root : rootPaths)
                if (root.size() > owner.size() && eventPath.startsWith(root + u'/'))
                    owner = root;
            take = !owner.isEmpty() && in.selectedRoots.contains(owner);
        }
        if (!take)
            continue;
        plan.events.append(clip);
        const auto size = in.sizes.constFind(clip.cacheKey);
        if (size != in.sizes.constEnd())
            plan.neededBytes += *size;
    }
    return plan;
}

bool migrationSpaceWarningShown(int64_t needed, int64_t available)
{
    return needed >= 1 && available >= 1 && needed > available;
}
