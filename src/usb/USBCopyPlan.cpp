#include "usb/USBCopyPlan.h"

#include "model/ClipModel.h"
#include "platform/FileRename.h"
#include "platform/Paths.h"

#include <QFile>
#include <QMap>

#include <dirent.h>
#include <sys/stat.h>

namespace
{

constexpr int kStampLength = 19;
constexpr double kGroupGapSeconds = 600.0;

template <typename Keep> void listFolder(const QString &folder, Keep keep)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw || !FileRename::isValidName(name))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) != 0)
            continue;
        keep(name, st);
    }
    ::closedir(dir);
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

} // namespace

QSet<QString> USBCopyPlan::existingEventPrefixes(const QString &folder)
{
    QSet<QString> prefixes;
    listFolder(folder, [&](const QString &name, const struct stat &st) {
        if (S_ISDIR(st.st_mode) && name.size() >= kStampLength)
            prefixes.insert(name.left(kStampLength));
    });
    return prefixes;
}

QList<USBCopyPlan::Listed> USBCopyPlan::regularFiles(const QString &folder)
{
    QList<Listed> files;
    listFolder(folder, [&](const QString &name, const struct stat &st) {
        if (S_ISREG(st.st_mode))
            files.append(Listed{name, static_cast<int64_t>(st.st_size)});
    });
    return files;
}

USBCopyPlan USBCopyPlan::collectNewFiles(const QList<EventEntry> &entries, const QString &destination,
                                         const QTimeZone &zone)
{
    USBCopyPlan plan;
    QMap<QString, QSet<QString>> prefixesByCategory;
    const QString dest = paths::standardized(destination);
    for (const EventEntry &entry : entries) {
        const QString categoryFolder = paths::child(dest, entry.categoryName);
        if (categoryFolder.isEmpty())
            continue; // a category name no folder can have
        if (!prefixesByCategory.contains(entry.categoryName))
            prefixesByCategory.insert(entry.categoryName, existingEventPrefixes(categoryFolder));
        QSet<QString> &prefixes = prefixesByCategory[entry.categoryName];
        const QString name = paths::lastComponent(paths::standardized(entry.sourceFolder));

        if (entry.isCategoryItself) {
            // Loose minute files: one key per minute stamp, files of a minute together.
            QMap<QString, QList<Listed>> byKey;
            for (const Listed &file : regularFiles(entry.sourceFolder)) {
                const QString stem = withoutExtension(file.name);
                if (stem.size() >= kStampLength)
                    byKey[stem.left(kStampLength)].append(file);
            }
            if (byKey.isEmpty())
                continue;
            QList<QStringList> groups;
            std::optional<QDateTime> lastTime;
            for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
                const std::optional<QDateTime> time = ClipModel::parseFolderDate(it.key(), zone);
                const bool joins = !groups.isEmpty() && lastTime && time &&
                                   double(lastTime->secsTo(*time)) <= kGroupGapSeconds;
                if (joins)
                    groups.last().append(it.key());
                else
                    groups.append(QStringList{it.key()});
                lastTime = time;
            }
            for (const QStringList &group : std::as_const(groups)) {
                const QString groupName = group.first();
                if (prefixes.contains(groupName)) {
                    ++plan.alreadyImported;
                    continue;
                }
                ++plan.newEvents;
                const QString eventFolder = categoryFolder + QLatin1Char('/') + groupName;
                for (const QString &key : group)
                    for (const Listed &file : byKey.value(key))
                        plan.files.append(FilePair{entry.sourceFolder + QLatin1Char('/') + file.name,
                                                   eventFolder + QLatin1Char('/') + file.name, file.size});
                prefixes.insert(groupName);
            }
            continue;
        }

        if (name.size() >= kStampLength && prefixes.contains(name.left(kStampLength))) {
            ++plan.alreadyImported;
            continue;
        }
        const QString eventFolder = paths::child(categoryFolder, name);
        if (eventFolder.isEmpty())
            continue;
        ++plan.newEvents;
        for (const Listed &file : regularFiles(entry.sourceFolder))
            plan.files.append(FilePair{entry.sourceFolder + QLatin1Char('/') + file.name,
                                       eventFolder + QLatin1Char('/') + file.name, file.size});
        if (name.size() >= kStampLength)
            prefixes.insert(name.left(kStampLength));
    }
    return plan;
}
