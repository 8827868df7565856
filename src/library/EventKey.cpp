/*
 * Turns a folder path into the key of per-event records: a path that already passes the shape
 * check is returned unchanged, and any other path goes through paths::standardized.
 */
#include "library/EventKey.h"

#include "platform/Paths.h"

bool isStandardizedPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    if (path.endsWith(QLatin1Char('/')))
        return false;
    // Every component between slashes must be a plain name.
    qsizetype start = 1;
    // Example "/a/b" (size 4): component "a" runs from 1 to the slash at 2, then "b" from 3 to the
    // end; start becomes 5, past the size, and the loop stops.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView component = QStringView(path).mid(start, end - start);
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
        start = end + 1;
    }
    return true;
}

QString eventKey(const QString &path)
{
    return isStandardizedPath(path) ? path : paths::standardized(path);
}
