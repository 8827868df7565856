// The user-defaults document: read from a file as the program reads it, then every key through
// every typed read.

#include "FuzzTarget.h"

#include "platform/Json.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Made once per process, under /dev/shm when that exists and otherwise in the default
    // temporary place; every input rewrites the same file in it.
    static QTemporaryDir dir(QFileInfo::exists(QStringLiteral("/dev/shm"))
                                 ? QStringLiteral("/dev/shm/vp-fuzz-XXXXXX")
                                 : QString());
    const QString path = dir.filePath(QStringLiteral("UserDefaults.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // UserDefaults reads the file on its own; the document parsed next only lists the keys it must
    // know.
    UserDefaults defaults(path);
    const std::optional<Json> document = json::parse(fuzz::bytes(data, size));
    if (!document || !document->is_object())
        return 0;
    for (const auto &entry : document->items()) {
        const QString key = QString::fromStdString(entry.key());
        fuzz::check(defaults.contains(key), "every key of the document is read");
        // Every typed read runs on every key, whatever the stored type, and only a crash or a
        // sanitizer finding counts; the results are dropped.
        defaults.boolValue(key);
        defaults.integer(key);
        defaults.string(key);
        defaults.data(key);
        defaults.array(key);
        defaults.dictionary(key);
        if (const auto number = defaults.doubleValue(key))
            fuzz::check(std::isfinite(*number), "doubles read are finite");
    }
    return 0;
}
