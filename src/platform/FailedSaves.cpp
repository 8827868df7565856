/*
 * Prints a command-line tool's failure lines on standard error, naming the tool through
 * toolname::named. report waits for the shared writer first, so its count covers every write
 * submitted so far.
 */
#include "platform/FailedSaves.h"

#include "platform/OrderedFileWriter.h"
#include "platform/ToolName.h"

#include <QFile>

#include <cstdio>

namespace failedsaves
{

namespace
{
// The tool as it was started (an installed tool's own name).
QByteArray shownName(const char *tool)
{
    return toolname::named(QString::fromUtf8(tool)).toLocal8Bit();
}
} // namespace

int report(const char *tool)
{
    OrderedFileWriter &writer = *OrderedFileWriter::shared();
    // Without this wait, a write still queued would neither be printed nor counted.
    writer.flushAll();
    const std::vector<OrderedFileWriter::FailedWrite> failed = writer.failedWrites();
    for (const OrderedFileWriter::FailedWrite &f : failed)
        std::fprintf(stderr, "%s: could not save %s: %s\n", shownName(tool).constData(),
                     QFile::encodeName(f.path).constData(), f.reason.toUtf8().constData());
    std::fflush(stderr);
    return int(failed.size());
}

void reportUnreadableEntries(const char *tool, const QString &file, const std::map<QString, int> &entries)
{
    // One line per key, with the count choosing the wording: a count of 1 reads "left out 1 entry
    // ... keeps it as it is".
    for (const auto &[key, count] : entries)
        std::fprintf(stderr, "%s: %s: left out %d %s of %s that could not be read; the file keeps %s as %s\n",
                     shownName(tool).constData(), QFile::encodeName(file).constData(), count,
                     count == 1 ? "entry" : "entries", key.toUtf8().constData(), count == 1 ? "it" : "them",
                     count == 1 ? "it is" : "they are");
    // Flushed so the lines appear even if the tool exits at once.
    std::fflush(stderr);
}

} // namespace failedsaves
