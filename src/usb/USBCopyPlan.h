#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

// The copy plan of a drive import: which files go where, and how many events are new or were
// imported before.
//
// Layout below the destination: destination / category / event folder / file. An event counts
// as imported before when a visible real folder in that category of the destination starts
// with the same 19 characters (its time stamp). Minute files lying loose in a source folder are
// grouped into events of consecutive minutes (at most 600 s apart, stamps read with fixed POSIX
// rules in the given zone), each named after its first minute.
//
// Drive contents are outside input: listings use lstat (a symbolic link is neither a file nor a
// folder, so it is never copied or followed), hidden items are skipped, and names that no file
// can carry (or that do not survive the file-name encoding) are left out.
//
// Pure functions of their arguments and the file system; never fail; any thread (the import
// runs them off the GUI thread).

// One event source of a copy.
struct EventEntry {
    QString sourceFolder; // an event folder, or the source folder itself when its files lie loose
    QString categoryName; // the category folder below the destination that receives the event
    bool isCategoryItself = false;
    friend bool operator==(const EventEntry &, const EventEntry &) = default;
};

struct USBCopyPlan {
    struct FilePair {
        QString source;
        QString dest;
        int64_t size = 0; // bytes at planning time
        friend bool operator==(const FilePair &, const FilePair &) = default;
    };
    // Pairs of one planned event stand together, events in planning order; every `dest` is
    // destination / category / event / file name.
    QList<FilePair> files;
    int alreadyImported = 0;
    int newEvents = 0;

    // The first 19 characters of the names of the visible real sub-folders of `folder`;
    // empty when it cannot be listed.
    static QSet<QString> existingEventPrefixes(const QString &folder);

    static USBCopyPlan collectNewFiles(const QList<EventEntry> &entries, const QString &destination,
                                       const QTimeZone &zone = QTimeZone::systemTimeZone());

    // The visible regular files directly in `folder` (lstat), in listing order, with sizes.
    struct Listed {
        QString name;
        int64_t size = 0;
    };
    static QList<Listed> regularFiles(const QString &folder);
};
