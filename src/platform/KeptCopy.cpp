/*
 * Writes the bytes atomically under a ".partial" name stamped with UTC time. It then renames them,
 * without replacing anything, to the first free name among stem, stem-2 up to stem-999, and
 * removes the partial file on failure.
 */
#include "platform/KeptCopy.h"

#include "platform/FileRename.h"
#include "platform/OrderedFileWriter.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>

namespace keptcopy
{

QString writeBeside(const QString &prefix, const QByteArray &bytes)
{
    const QString stem = prefix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString temporary = stem + QStringLiteral(".partial");
    if (!OrderedFileWriter::writeAtomically(temporary, bytes))
        return {};
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        const int error = FileRename::renameNoReplace(temporary, name);
        if (error == 0)
            return name;
        // Only EEXIST tries the next suffix; any other error stops at once, and its text becomes
        // the failure reason.
        if (error != EEXIST) {
            OrderedFileWriter::setFailureReason(FileRename::errorText(error));
            break;
        }
    }
    QFile::remove(temporary);
    return {};
}

} // namespace keptcopy
