#include "platform/FailedSaves.h"

#include "platform/OrderedFileWriter.h"

#include <QFile>

#include <cstdio>

namespace failedsaves
{

int report(const char *tool)
{
    OrderedFileWriter &writer = *OrderedFileWriter::shared();
    writer.flushAll();
    const std::vector<OrderedFileWriter::FailedWrite> failed = writer.failedWrites();
    for (const OrderedFileWriter::FailedWrite &f : failed)
        std::fprintf(stderr, "%s: could not save %s: %s\n", tool, QFile::encodeName(f.path).constData(),
                     f.reason.toUtf8().constData());
    std::fflush(stderr);
    return int(failed.size());
}

} // namespace failedsaves
