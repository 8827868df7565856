/*
 * Supplies the folder listing, MP4 filter and front-camera choice behind event thumbnails, plus
 * two diagnostic sinks: a stdout writer and a wrapper that drops repeated lines.
 */
#include "library/EventMediaFiles.h"

#include "model/PlainStringOrder.h"

#include <QMutex>
#include <QSet>

#include <cstdio>
#include <dirent.h>
#include <memory>

void printLogLine(const QString &line)
{
    // The line feed is joined to the line before the single fwrite; fflush sends it out at once.
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

LogLine eachLineOnce(LogLine log)
{
    struct Passed {
        QMutex mutex;
        QSet<QString> lines;
    };
    auto passed = std::make_shared<Passed>();
    return [passed, log = std::move(log)](const QString &line) {
        {
            const QMutexLocker lock(&passed->mutex);
            // The size check shows whether insert added the line; the lock is released before log
            // runs, so a slow sink does not block other callers.
            const qsizetype before = passed->lines.size();
            passed->lines.insert(line);
            if (passed->lines.size() == before)
                return;
        }
        log(line);
    };
}

std::optional<QStringList> listVisibleEntries(const QString &folder)
{
    // opendir tells an unreadable folder from an empty one, which QDir does not.
    const QByteArray native = folder.toLocal8Bit();
    // An empty path, or one holding a NUL byte, cannot reach opendir intact, so both count as
    // unlistable.
    if (folder.isEmpty() || native.contains('\0'))
        return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(native.constData()), ::closedir);
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(dir.get())) {
        // This also skips the "." and ".." entries.
        if (entry->d_name[0] == '.')
            continue;
        names.append(QString::fromLocal8Bit(entry->d_name));
    }
    return names;
}

QStringList mp4Files(const QStringList &names)
{
    QStringList out;
    for (const QString &name : names) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // dot > 0 rejects a name that is only an extension, such as ".mp4".
        if (dot > 0 && name.mid(dot + 1).toLower() == u"mp4")
            out.append(name);
    }
    return out;
}

QStringList frontCameraCandidates(const QStringList &names)
{
    const QStringList mp4 = mp4Files(names);
    QStringList front;
    for (const QString &name : mp4)
        if (name.toLower().contains(u"front"))
            front.append(name);
    return sortedPlain(front.isEmpty() ? mp4 : front);
}
