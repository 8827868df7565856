#pragma once

#include "model/ClipModel.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One date section of the library window's event list: its key (the section title), its date
// (the start of the section's day; an invalid date stands for the distant past) and its events
// in display order. Plain value.
struct DateGroup {
    QString key;
    QDateTime date;
    QList<ClipModel> clips;

    friend bool operator==(const DateGroup &, const DateGroup &) = default;
};
