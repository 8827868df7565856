#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

// The copy plan of a drive import: which files go where, how many events are new or were
// imported before, and which stay on the drive only.
//
// Layout below the destination: destination / category / event folder / file. An event counts
// as imported before when a visible real folder in that category of the destination whose name
// starts with the same 19 characters (its time stamp; a shorter name: the same name) holds every
// file of the event at its size. Otherwise, when a folder of the event's own name is there that
// holds only files of the event at their sizes (a copy that lacks some), the files it lacks are
// planned into it; when that folder holds anything else (a file at another size, files the
// event lacks), nothing is planned for the event and its folder is listed in `leftOnDrive`.
// With no folder of its name there, the event is planned whole under its name.
// Nothing already in a folder is ever planned over. Minute files lying loose in a source folder
// are grouped into events of consecutive minutes (at most 600 s apart, stamps read with fixed
// POSIX rules in the given zone), each named after its first minute.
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
    // A visible regular file directly in a folder, with its size.
    struct Listed {
        QString name;
        int64_t size = 0;
    };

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
    int newEvents = 0; // events planned whole, and copies that lack files planned to be completed
    // destination / category / event of the events planned for nothing: a folder of that name
    // with other files is there (or another event of the drive took the name first)
    QStringList leftOnDrive;

    static USBCopyPlan collectNewFiles(const QList<EventEntry> &entries, const QString &destination,
                                       const QTimeZone &zone = QTimeZone::systemTimeZone());

    // The visible regular files directly in `folder` (lstat), in listing order, with sizes.
    static QList<Listed> regularFiles(const QString &folder);

    // What an event folder already at the destination holds of a drive event's files.
    enum class Holding {
        everyFile,  // each at its size (other files beside them or not): imported before
        someFiles,  // not all, and nothing else: a copy of the event that lacks files
        otherFiles, // one of them at another size, or files the event does not have
    };
    // `there`: the folder's files; `event`: the drive event's files (both as regularFiles lists).
    static Holding holding(const QList<Listed> &there, const QList<Listed> &event);
};
