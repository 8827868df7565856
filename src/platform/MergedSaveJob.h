#pragma once

#include "platform/FileMergeGuard.h"
#include "platform/OrderedFileWriter.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// The write of a store's file that other programs may change too: `bytes` (the record `mine`,
// already given to the guard's noteSave) go to `path` under its folder's lock, after `prepare`
// (on the writer's thread; false fails the write) and the guard's merge with the file as it is on
// the disk then. The guard hears how the write ended; `report`, when given, hears it after the
// guard, with the system's reason when the write failed.
template <typename Record, typename Prepare>
OrderedFileWriter::Job mergedSaveJob(const QString &path, QByteArray bytes,
                                     const std::shared_ptr<FileMergeGuard<Record>> &guard,
                                     const std::shared_ptr<const Record> &mine, Prepare prepare,
                                     std::function<void(bool, QString)> report = {})
{
    OrderedFileWriter::Job job;
    job.path = path;
    job.bytes = std::move(bytes);
    job.prepare = [prepare = std::move(prepare), guard, mine] { return prepare() && guard->reconcile(mine); };
    job.lock = FileLock::Folder::create;
    if (!report) {
        job.done = [guard](bool written) { guard->written(written); };
        return job;
    }
    auto reason = std::make_shared<QString>();
    job.failed = [reason](const QString &why) { *reason = why; };
    job.done = [guard, report = std::move(report), reason](bool written) {
        guard->written(written);
        report(written, written ? QString() : *reason);
    };
    return job;
}
