#include "Inspect.h"

#include "model/EventSidecarStore.h"
#include "platform/Json.h"

#include <QFileInfo>

#include <cstdio>

int inspectSidecar(const QStringList &args)
{
    if (args.size() != 1)
        return inspect::fail(QStringLiteral("usage: vp-inspect sidecar FOLDER"));
    const QString folder = args.first();
    const QString path = EventSidecarStore::filePath(folder);
    const QFileInfo info(path);

    // A store of its own: the same read rules as the program (regular files only, size cap,
    // strict decoding), without any process state.
    EventSidecarStore store;
    const std::optional<EventSidecar> record = store.load(folder);
    if (record)
        return inspect::print(record->toJson()); // in the file's own key order
    return inspect::fail((info.exists() || info.isSymLink())
                             ? QStringLiteral("sidecar file cannot be read or decoded: ") + path
                             : QStringLiteral("no sidecar file: ") + path);
}
