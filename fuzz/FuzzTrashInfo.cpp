// The .trashinfo reader: a restore goes only where the trash's own rules allow, an absolute path
// for the home trash and a path below the volume's top folder for a volume's trash.

#include "FuzzTarget.h"

#include "platform/Trash.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    if (const std::optional<QString> home = Trash::originalPathFromInfo(text, QString())) {
        fuzz::check(QDir::isAbsolutePath(*home), "the home trash restores to absolute paths");
        fuzz::check(!home->contains(QChar(0)), "no NUL in a restored path");
    }
    const QString top = QStringLiteral("/media/user/DRIVE");
    if (const std::optional<QString> volume = Trash::originalPathFromInfo(text, top)) {
        fuzz::check(volume->startsWith(top + QLatin1Char('/')), "a volume's trash restores onto the volume");
        fuzz::check(!volume->split(QLatin1Char('/')).contains(QStringLiteral("..")), "no climbing out");
    }
    return 0;
}
