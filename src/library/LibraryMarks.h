#pragma once

#include "model/ClipModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class UserDefaults;

// The two time marks of events, by event key, in seconds since 1970: when the user first opened
// an event ("OpenedEventPaths") and when it joined the library ("ImportedEventPaths"). Read from
// the user defaults at the first use, written back at every change; a missing or mistyped entry
// reads as no marks.
//
// Threads: GUI thread only.
class LibraryMarks
{
  public:
    enum class Mark { opened, imported };
    using Timestamps = std::map<QString, double>;

    static constexpr const char *openedEventsKey = "OpenedEventPaths";
    static constexpr const char *importedEventsKey = "ImportedEventPaths";

    // `clock`: seconds since 1970; empty: the system clock.
    LibraryMarks(UserDefaults &defaults, std::function<double()> clock);

    double now() const;
    Timestamps load(Mark mark);
    void store(Mark mark, Timestamps marks);
    // The event's mark; 0 when it has none.
    double timestamp(const ClipModel &clip, Mark mark);

    // Gives the folder an opened mark of now, unless it has one.
    void markOpened(const QString &folder);
    // Gives each event that has none an imported mark of now (always writes the marks back).
    void markImported(const QList<ClipModel> &clips);
    // Forgets the opened mark of the folder (always writes the marks back).
    void markUnopened(const QString &folder);
    // Forgets the imported marks at the folder's path and, for a dated folder name, of every
    // folder of the same name (an undated name tells events apart only by place). Returns the
    // time of the folder's own mark, else of the earliest one of the same name; nullopt when
    // nothing was forgotten.
    std::optional<double> removeImportedMark(const QString &folder);
    // Gives the opened or the imported mark of `from` to `to`; nothing when `from` holds none.
    void moveOpenedMark(const QString &from, const QString &to) { moveMark(Mark::opened, from, to); }
    void moveImportedMark(const QString &from, const QString &to) { moveMark(Mark::imported, from, to); }

    // The keys of marks whose folder name carries no date; the reload forgets those of them
    // that are no event it found (a folder the user named after the event stays registered).
    static QStringList undatedMarkKeys(const Timestamps &marks);

  private:
    std::optional<Timestamps> &cache(Mark mark);
    void moveMark(Mark mark, const QString &from, const QString &to);

    UserDefaults &m_defaults;
    std::function<double()> m_clock;
    std::optional<Timestamps> m_opened;
    std::optional<Timestamps> m_imported;
};
