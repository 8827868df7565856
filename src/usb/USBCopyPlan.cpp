/*
 * Builds a drive import's copy plan by listing folders with opendir/readdir and lstat, then
 * matching each drive event against the event folders already at the destination. collectNewFiles
 * walks the entries in order and lists each category folder once into a per-category record. It
 * hands every event to the planEvent lambda, which asks holding() how an existing folder compares.
 * The event is then counted as imported, has its missing files planned, or is listed as left on
 * the drive. Each event planEvent plans is entered into the record at once, so a later event in
 * the same category sees its name as present and taken.
 */
#include "usb/USBCopyPlan.h"

#include "model/ClipModel.h"
#include "platform/FileRename.h"
#include "platform/Paths.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>

namespace
{

// Names at least this long are matched on this prefix, and shorter names only whole; loose files
// are also keyed on this prefix of their stem.
constexpr int kStampLength = 19;
// The gap is measured from the previous stamp, not from the group's first, so a chain of close
// minutes can make one group far longer than this.
constexpr double kGroupGapSeconds = 600.0;

// Calls keep(name, stat) for each entry that is not hidden, whose name survives the encoding round
// trip and FileRename::isValidName, and that lstat can read. A folder that cannot be opened yields
// no calls.
template <typename Keep> void listFolder(const QString &folder, Keep keep)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        // This also skips the "." and ".." entries.
        if (raw.startsWith('.'))
            continue;
        const QString name = QFile::decodeName(raw);
        // A name that decodes lossily would name another file when encoded back, so it is dropped.
        if (QFile::encodeName(name) != raw || !FileRename::isValidName(name))
            continue;
        struct stat st;
        // An entry that vanished or became unreadable between readdir and lstat is skipped.
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) != 0)
            continue;
        keep(name, st);
    }
    ::closedir(dir);
}

// Strips only the last extension, so "a.b.mp4" becomes "a.b". A name with no dot, or whose only
// dot is at index 0 such as ".x", stays whole.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

} // namespace

QList<USBCopyPlan::Listed> USBCopyPlan::regularFiles(const QString &folder)
{
    QList<Listed> files;
    // Only regular files are kept; directories, links and other entries are dropped.
    listFolder(folder, [&](const QString &name, const struct stat &st) {
        if (S_ISREG(st.st_mode))
            files.append(Listed{name, static_cast<int64_t>(st.st_size)});
    });
    return files;
}

// Hashes the sizes in `there` and checks each event file against them; a size mismatch returns
// otherFiles at once. `there` is scanned for foreign names only when some event file is missing.
// Example: there {a:5, b:7} and event {a:5, b:7, c:1} gives someFiles, while there {a:5, z:2} with
// the same event gives otherFiles because of z. An empty event gives everyFile, and an empty
// `there` with a non-empty event gives someFiles.
USBCopyPlan::Holding USBCopyPlan::holding(const QList<Listed> &there, const QList<Listed> &event)
{
    QHash<QString, int64_t> sizes;
    for (const Listed &file : there)
        sizes.insert(file.name, file.size);
    bool lacks = false;
    for (const Listed &file : event) {
        const auto it = sizes.constFind(file.name);
        if (it == sizes.constEnd())
            lacks = true;
        else if (*it != file.size)
            return Holding::otherFiles;
    }
    if (!lacks)
        return Holding::everyFile;
    QSet<QString> names;
    for (const Listed &file : event)
        names.insert(file.name);
    for (const Listed &file : there)
        if (!names.contains(file.name))
            return Holding::otherFiles;
    return Holding::someFiles;
}

// An entry whose category name paths::child rejects is skipped entirely; later entries of a
// category reuse and extend its record.
USBCopyPlan USBCopyPlan::collectNewFiles(const QList<EventEntry> &entries, const QString &destination,
                                         const QTimeZone &zone)
{
    USBCopyPlan plan;
    // The event folders of a category at the destination, and those this plan makes or completes.
    struct Category {
        QString folder;
        // Directory names found in the category folder, plus every name this plan creates there.
        QSet<QString> names;
        // Only names of at least kStampLength characters are entered here, under their prefix.
        QHash<QString, QStringList> namesByStamp;
        QHash<QString, QList<Listed>> filesByName; // listed when first needed; planned ones as planned
        // A second drive event that maps to a name in this set is left on the drive.
        QSet<QString> planned;
    };
    QMap<QString, Category> categories;
    const QString dest = paths::standardized(destination);

    // One drive event of a category: its name at the destination and its files.
    const auto planEvent = [&](Category &category, const QString &name, const QString &sourceFolder,
                               const QList<Listed> &files) {
        // Lists an existing folder only on first use. The returned reference stays valid only
        // until the next insert into filesByName, so it is consumed before any such insert.
        const auto filesOf = [&](const QString &existing) -> const QList<Listed> & {
            auto it = category.filesByName.find(existing);
            if (it == category.filesByName.end())
                it = category.filesByName.insert(existing,
                                                 regularFiles(category.folder + QLatin1Char('/') + existing));
            return *it;
        };
        // Example: with folders "S" and "S_b" present, where S is a full-length stamp, an event
        // "S_c" is compared against both. A short name is compared only against an identical name.
        const QStringList candidates =
            name.size() >= kStampLength ? category.namesByStamp.value(name.left(kStampLength))
                                        : (category.names.contains(name) ? QStringList{name} : QStringList());
        // A candidate planned earlier in this run counts as well, because its cached list holds
        // the files planned into it.
        for (const QString &existing : candidates)
            if (holding(filesOf(existing), files) == Holding::everyFile) {
                ++plan.alreadyImported;
                return;
            }
        const QString eventFolder = paths::child(category.folder, name);
        // A name paths::child refuses gets no plan and no count.
        if (eventFolder.isEmpty())
            return;
        QList<Listed> toCopy = files;
        if (category.names.contains(name)) {
            // A folder of the event's name that lacks some of its files gets them; any other
            // stays as it is, and the event stays on the drive only.
            if (category.planned.contains(name) || holding(filesOf(name), files) != Holding::someFiles) {
                plan.leftOnDrive.append(eventFolder);
                return;
            }
            QSet<QString> there;
            for (const Listed &file : filesOf(name))
                there.insert(file.name);
            // holding() has already checked that every shared name has the same size, so only the
            // absent names are copied.
            toCopy.removeIf([&](const Listed &file) { return there.contains(file.name); });
        }
        ++plan.newEvents;
        for (const Listed &file : std::as_const(toCopy))
            plan.files.append(FilePair{sourceFolder + QLatin1Char('/') + file.name,
                                       eventFolder + QLatin1Char('/') + file.name, file.size});
        // Registering the name makes it a candidate and a taken name for the later events of this
        // category.
        if (!category.names.contains(name)) {
            category.names.insert(name);
            if (name.size() >= kStampLength)
                category.namesByStamp[name.left(kStampLength)].append(name);
        }
        // After the copy the folder holds every event file, so the full list is cached as its
        // contents.
        category.filesByName.insert(name, files);
        category.planned.insert(name);
    };

    for (const EventEntry &entry : entries) {
        const QString categoryFolder = paths::child(dest, entry.categoryName);
        if (categoryFolder.isEmpty())
            continue; // a category name no folder can have
        auto found = categories.find(entry.categoryName);
        if (found == categories.end()) {
            Category category;
            category.folder = categoryFolder;
            listFolder(categoryFolder, [&](const QString &name, const struct stat &st) {
                if (!S_ISDIR(st.st_mode))
                    return;
                category.names.insert(name);
                if (name.size() >= kStampLength)
                    category.namesByStamp[name.left(kStampLength)].append(name);
            });
            found = categories.insert(entry.categoryName, category);
        }
        Category &category = *found;

        if (entry.isCategoryItself) {
            // Loose minute files: one key per minute stamp, files of a minute together.
            QMap<QString, QList<Listed>> byKey;
            for (const Listed &file : regularFiles(entry.sourceFolder)) {
                const QString stem = withoutExtension(file.name);
                // Files whose stem is shorter than a stamp are ignored; files sharing a stamp
                // prefix gather under one key.
                if (stem.size() >= kStampLength)
                    byKey[stem.left(kStampLength)].append(file);
            }
            if (byKey.isEmpty())
                continue;
            QList<QStringList> groups;
            std::optional<QDateTime> lastTime;
            // QMap yields keys in ascending string order.
            for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
                const std::optional<QDateTime> time = ClipModel::parseFolderDate(it.key(), zone);
                // A key joins only when both it and the previous key parse. An unparsable key
                // starts a group and leaves lastTime empty, so the key after it starts another.
                // Example: stamps at 10:00, 10:01 and 10:15 give the groups [10:00, 10:01] and
                // [10:15].
                const bool joins = !groups.isEmpty() && lastTime && time &&
                                   double(lastTime->secsTo(*time)) <= kGroupGapSeconds;
                if (joins)
                    groups.last().append(it.key());
                else
                    groups.append(QStringList{it.key()});
                lastTime = time;
            }
            for (const QStringList &group : std::as_const(groups)) {
                QList<Listed> files;
                for (const QString &key : group)
                    files += byKey.value(key);
                // Each group becomes one event named by its first key, with every group file
                // copied from the same source folder.
                planEvent(category, group.first(), entry.sourceFolder, files);
            }
            continue;
        }
        // A real event folder is planned under its own last path component.
        const QString name = paths::lastComponent(paths::standardized(entry.sourceFolder));
        planEvent(category, name, entry.sourceFolder, regularFiles(entry.sourceFolder));
    }
    return plan;
}
