#pragma once

#include <QString>

// An event folder the library does not list because it lists the same recording (a folder of
// the same dated name) from another folder: the library shows each recording once. Plain value.
struct LeftOutEvent {
    QString folder;               // the folder left out, standardized
    QString listedFolder;         // the folder of the same name listed in its place, standardized
    bool listedIsMissing = false; // that listed event's folder is missing (it can be relinked)

    friend bool operator==(const LeftOutEvent &, const LeftOutEvent &) = default;
};
