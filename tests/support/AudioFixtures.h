#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

// An AAC tone in an M4A whose index sits before the samples (as a camera or phone writes it), made
// by the ffmpeg tool. Cut short with cutTo(), its header still announces the full length, so a
// reader meets the break part-way, as with a copy that stopped or a damaged disk.
inline bool writeIndexedM4a(const QString &path, double seconds)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("sine=f=1000:sample_rate=44100:d=%1").arg(seconds),
                                       "-c:a", "aac", "-movflags", "+faststart", path});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

inline bool cutTo(const QString &path, double fraction)
{
    const qint64 size = QFile(path).size();
    return size > 0 && ::truncate(QFile::encodeName(path).constData(), off_t(double(size) * fraction)) == 0;
}
