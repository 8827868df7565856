#pragma once

#include "library/ClipFolder.h"
#include "library/LeftOutEvent.h"
#include "library/LibraryMarks.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class LibraryEventList;
class VolumeLayout;

// The register of the library's events (their imported marks, LibraryMarks) as one reload reads
// and settles it. A mark registers an event by its path and, for a dated folder name, by its
// name: one recording is one event wherever its folder lies. A normal reload lists only the
// registered events, one per dated name (the earliest registration wins); a relinking reload
// registers every event it found and lets the records of moved ones follow them.
//
// A reload is relinking or not from its end's start (read()) to its publishing. It calls the
// steps in the order they are declared. Threads: GUI thread only.
class ReloadRegister
{
  public:
    using KeyTest = std::function<bool(const QString &key)>;
    using MigrateKeys = std::function<void(const QString &from, const QString &to)>;

    // The name a mark registers an event by: its folder's name.
    static QString nameOf(const QString &path);

    ReloadRegister(LibraryMarks &marks, const VolumeLayout &volumes, bool relinking);

    // Reads the marks and forgets those of undated folder names that name no event: neither a
    // folder the visits found (`found`) nor one on a detached drive.
    void read(const QSet<QString> &found, const KeyTest &onDetachedDrive);

    // The standardized paths the marks register, as read() left them.
    QSet<QString> registeredPaths() const;

    // Normal reload: keeps of `found` only the registered folders, and names each registered
    // copy left out for a recording registered earlier elsewhere, with the folder listed in its
    // place (the one kept under its name, or the missing event of the earlier registration).
    QList<LeftOutEvent> keepRegistered(QList<ClipFolder> &found);
    // Normal reload: of a dated name registered at several places, the folder found elsewhere
    // than its own registration is moved, and only its own registration is kept; the
    // registrations of the copies left out go too.
    void settleDuplicates(QList<ClipFolder> &found, const QList<LeftOutEvent> &leftOut);

    // The registered events no folder of `found` stands for (by path or name), one per name
    // (the preferred registration), that `listable` allows; in a normal reload only those that
    // hold user data (`withUserData`) or whose name a found folder failed to match.
    QStringList missingEvents(const QList<ClipFolder> &found, const QSet<QString> &withUserData,
                              const KeyTest &listable) const;

    // Once the list is published, in a relinking reload: each listed online event without a mark
    // takes over the records and the mark of a registration of its name no listed event holds
    // (the newest), and its record is built anew.
    void relinkMovedEvents(LibraryEventList &list, const MigrateKeys &migrateKeys);
    // Registers the listed events that entered without a mark: in a normal reload only those
    // whose name no mark carries.
    void registerNewEvents(LibraryEventList &list);

  private:
    using Mark = LibraryMarks::Mark;
    using Registrations = std::vector<std::pair<QString, double>>; // (mark key, time)

    void groupByName();

    LibraryMarks &m_store;
    const VolumeLayout &m_volumes;
    bool m_relinking;
    LibraryMarks::Timestamps m_marks; // as read, less those this reload forgot
    QHash<QString, QString> m_nameOfMark;
    QHash<QString, Registrations> m_byName;
    QHash<QString, QStringList> m_pathsByName; // the standardized mark paths of each name, each once
    QHash<QString, QString> m_preferredByName; // the mark listed for a name when its event is missing
    QSet<QString> m_duplicateNames;            // dated names registered at several places
    QHash<QString, QString> m_outvotedBy;      // a mark dropped for its name -> the mark kept for it
    QSet<QString> m_unmatchedNames;            // names a found folder failed to match
};
