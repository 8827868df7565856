#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// One map snapshot prepared for an event export, for one moment of the output. Lists of
// entries are in ascending `outputTime`, as the export set-up makes them (one per refresh
// interval); an export without a burned-in map has none.
struct MapEntry {
    struct Coordinate {
        double latitude = 0;  // degrees
        double longitude = 0; // degrees
    };

    double outputTime = 0; // seconds in the exported file
    Coordinate coord;
    QImage image;                   // null when the snapshot could not be made
    std::optional<QString> address; // lines separated by "\n"
    QString attribution;            // the map source's credit, drawn on the panel; empty: none

    struct Choice {
        Coordinate coord;
        QImage image;
        std::optional<QString> address;
        QString attribution;
        size_t index = 0; // the entry's place in its list
    };
};

// The entry whose output time lies nearest to `seconds` (the earlier of two equally near ones),
// with no limit on the distance; nothing for an empty list. Binary search over the ordered list.
std::optional<MapEntry::Choice> nearestMapEntry(const std::vector<MapEntry> &entries, double seconds);
