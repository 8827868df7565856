#pragma once

#include <QString>

#include <cstdint>

// The result of a library migration.
struct LibraryMigrationOutcome {
    enum class Kind {
        completed,         // the run ended: all events done, cancelled, or nothing to do
        insufficientSpace, // the destination has less room than the events need; nothing moved
        refused,           // the destination lies inside a root being moved; nothing moved
    };
    Kind kind = Kind::completed;
    int moved = 0;         // completed: events whose move succeeded (source left in place included)
    int failed = 0;        // completed: events tried that did not move
    int64_t needed = 0;    // insufficientSpace: bytes the events need
    int64_t available = 0; // insufficientSpace: bytes free on the destination
    QString message;       // refused: why, for the user

    static LibraryMigrationOutcome completed(int moved, int failed)
    {
        return {Kind::completed, moved, failed, 0, 0, {}};
    }
    static LibraryMigrationOutcome insufficientSpace(int64_t needed, int64_t available)
    {
        return {Kind::insufficientSpace, 0, 0, needed, available, {}};
    }
    static LibraryMigrationOutcome refused(QString message)
    {
        return {Kind::refused, 0, 0, 0, 0, std::move(message)};
    }
    friend bool operator==(const LibraryMigrationOutcome &, const LibraryMigrationOutcome &) = default;
};
