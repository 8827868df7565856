#pragma once

#include <QByteArray>
#include <QString>

// A document kept beside its file when another program's change of the file wins over this
// program's: a new file "<prefix><UTC time>" ("yyyyMMdd-HHmmss", then "-2", "-3"... when that
// name is taken), written whole under a partial name and renamed without replacing anything.
//
// Blocks on the disk; any thread (a write's `prepare`, typically).
namespace keptcopy
{
// The name the bytes were kept under; empty when they could not be written, the reason then
// given to OrderedFileWriter::setFailureReason and nothing left behind.
QString writeBeside(const QString &prefix, const QByteArray &bytes);
} // namespace keptcopy
