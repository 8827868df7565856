#include "usb/DriveEventScan.h"

#include "model/ClipModel.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

// Real folders directly in `folder` (lstat: a link to a folder is not one), hidden ones skipped.
QStringList realSubfolderNames(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        const QString name = QFile::decodeName(raw);
        // A name that does not survive the round trip could not be reached through a path.
        if (QFile::encodeName(name) != raw)
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

using paths::isRealFolder;

} // namespace

const QStringList &teslaCamSubfolderPaths()
{
    static const QStringList paths{QStringLiteral("TeslaCam/SavedClips"),
                                   QStringLiteral("TeslaCam/SentryClips"),
                                   QStringLiteral("TeslaCam/RecentClips")};
    return paths;
}

QList<DriveEventItem> scanDriveEvents(const QString &root, const QTimeZone &zone)
{
    QList<DriveEventItem> items;
    const QString base = paths::standardized(root);
    for (const QString &sub : teslaCamSubfolderPaths()) {
        const QString category = base + QLatin1Char('/') + sub;
        // The TeslaCam folder must be a real folder too: a link there could lead anywhere.
        if (!isRealFolder(base + QStringLiteral("/TeslaCam")) || !isRealFolder(category))
            continue;
        QStringList names = realSubfolderNames(category);
        // Code-point order, descending: QString's operator< compares UTF-16 units, which
        // orders differently from code points only across surrogates; compare UCS-4 instead.
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return a.toUcs4() > b.toUcs4(); });
        const QString categoryName = paths::lastComponent(category);
        for (const QString &name : std::as_const(names)) {
            DriveEventItem item;
            item.id = QUuid::createUuid();
            item.folderURL = category + QLatin1Char('/') + name;
            item.categoryName = categoryName;
            item.name = name;
            item.eventDate = ClipModel::parseFolderDate(name, zone);
            items.append(std::move(item));
        }
    }
    return items;
}
