/*
 * Gives an event's length in two ways, plus a fingerprint of its camera files. estimate counts
 * distinct minute prefixes in file names. filesSignature hashes each camera file's name, size and
 * modification time in name order. measure resolves the folder's camera sources and sums the
 * minutes' header lengths. A caller can compare signatures to tell whether a stored measured
 * length still applies.
 */
#include "library/EventLength.h"

#include "model/CameraSources.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace eventlength
{

std::optional<double> estimate(const QFileInfoList &entries)
{
    QSet<QString> minutes;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!CameraSources::hasMinuteFileExtension(name))
            continue;
        const QString base = name.left(name.lastIndexOf(QLatin1Char('.')));
        // The first 16 characters of the base are the minute key, and names with shorter bases are
        // skipped; files of several cameras from one minute share the key, so the set counts that
        // minute once.
        if (base.size() >= 16)
            minutes.insert(base.left(16));
    }
    if (minutes.isEmpty())
        return std::nullopt;
    return double(minutes.size()) * 60.0;
}

QByteArray filesSignature(const QFileInfoList &entries)
{
    std::vector<std::pair<QString, const QFileInfo *>> files;
    for (const QFileInfo &entry : entries)
        if (CameraSources::hasMinuteFileExtension(entry.fileName()))
            files.emplace_back(entry.fileName(), &entry);
    // Sorting by name makes the hash independent of the order the entries came in.
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto &[name, info] : files) {
        hash.addData(name.toUtf8());
        hash.addData(QByteArrayView("\0", 1)); // no name holds one: each name ends where it says
        const qint64 facts[] = {info->size(), info->lastModified().toMSecsSinceEpoch()};
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(facts), sizeof facts));
    }
    return hash.result();
}

std::optional<double> measure(const QString &eventFolder, const std::atomic<bool> *cancel)
{
    const CameraSources sources = CameraSources::resolve(eventFolder);
    const double seconds = CameraSources::footageSeconds(sources.minuteLengths(cancel).durations);
    if ((cancel && cancel->load()) || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

} // namespace eventlength
