#include "platform/Paths.h"

#include "platform/NativeArguments.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace paths
{

QString standardized(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(absolute);
}

QString lastComponent(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QLatin1String("/"))
        return {};
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString child(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name.toUtf8().size() > 255)
        return {};
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isRealFolder(const QString &path)
{
    // On the path's own bytes: a folder whose name is not UTF-8 is reached through a link of
    // this process's (nativearguments), which is no link of the user's.
    struct stat st;
    return ::lstat(nativearguments::toNative(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace paths
