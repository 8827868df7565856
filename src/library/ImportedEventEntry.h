#pragma once

#include <QString>

// One entry of the library's imported-events record ("ImportedEventPaths"): the standardized
// path of an event folder and the time the event entered the library, in seconds since 1970.
// Plain value.
struct ImportedEventEntry {
    QString path;
    double importTime = 0;

    friend bool operator==(const ImportedEventEntry &, const ImportedEventEntry &) = default;
};
