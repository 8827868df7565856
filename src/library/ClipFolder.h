#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

// One event folder of the library. Every entry gets a fresh identifier when it is built, so two
// entries for the same folder built at different times are not equal. Plain value; equality and
// hashing cover all four fields.
struct ClipFolder {
    QUuid id = QUuid::createUuid();
    QString url;            // the event folder's path, as found
    bool isOffline = false; // a registered event the library did not find, or a vanished folder
    bool isMoved = false;   // not at the place where the library registered it

    // A new entry (fresh identifier) for a folder.
    static ClipFolder make(const QString &url, bool isOffline, bool isMoved)
    {
        return ClipFolder{QUuid::createUuid(), url, isOffline, isMoved};
    }

    friend bool operator==(const ClipFolder &, const ClipFolder &) = default;
};

inline size_t qHash(const ClipFolder &folder, size_t seed = 0)
{
    return qHashMulti(seed, folder.id, folder.url, folder.isOffline, folder.isMoved);
}
