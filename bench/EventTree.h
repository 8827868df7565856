#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// A library tree of `events` event folders in the car's SavedClips/SentryClips/RecentClips layout,
// each holding one empty front-camera minute file (or, with `fullMinute`, the minute's six camera
// files and an event.json, as the cars write them), spread over a year's dates and times.
// `categories` 2 leaves RecentClips out (the library lists it only when asked).
inline bool makeEventTree(const QString &root, int events, bool fullMinute = false, int categories = 3)
{
    const char *categoryNames[] = {"SavedClips", "SentryClips", "RecentClips"};
    for (int i = 0; i < events; ++i) {
        const int minutes = i * 7;
        const QString name = QString("2024-%1-%2_%3-%4-00")
                                 .arg(1 + (i / 500) % 12, 2, 10, QChar('0'))
                                 .arg(1 + (i / 20) % 28, 2, 10, QChar('0'))
                                 .arg((minutes / 60) % 24, 2, 10, QChar('0'))
                                 .arg(minutes % 60, 2, 10, QChar('0'));
        const QString folder = QString("%1/%2/%3_%4").arg(root, categoryNames[i % categories], name).arg(i);
        if (!QDir().mkpath(folder))
            return false;
        const char *cameras[] = {"front",          "back",        "left_repeater",
                                 "right_repeater", "left_pillar", "right_pillar"};
        for (int c = 0; c < (fullMinute ? 6 : 1); ++c) {
            QFile file(folder + "/" + name.left(16) + "-" + cameras[c] + ".mp4");
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        if (fullMinute) {
            QFile file(folder + "/event.json");
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}
