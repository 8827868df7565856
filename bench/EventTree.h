#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// A library tree of `events` event folders in the car's SavedClips/SentryClips/RecentClips layout,
// each holding one empty front-camera minute file, spread over a year's dates and times.
inline bool makeEventTree(const QString &root, int events)
{
    const char *categories[] = {"SavedClips", "SentryClips", "RecentClips"};
    for (int i = 0; i < events; ++i) {
        const int minutes = i * 7;
        const QString name = QString("2024-%1-%2_%3-%4-00")
                                 .arg(1 + (i / 500) % 12, 2, 10, QChar('0'))
                                 .arg(1 + (i / 20) % 28, 2, 10, QChar('0'))
                                 .arg((minutes / 60) % 24, 2, 10, QChar('0'))
                                 .arg(minutes % 60, 2, 10, QChar('0'));
        const QString folder = QString("%1/%2/%3_%4").arg(root, categories[i % 3], name).arg(i);
        if (!QDir().mkpath(folder))
            return false;
        QFile file(folder + "/" + name.left(16) + "-front.mp4");
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}
