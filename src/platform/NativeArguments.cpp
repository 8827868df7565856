#include "platform/NativeArguments.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace
{

// A bridged prefix: "/proc/self/fd/N" and the original bytes it stands for.
struct NativeArgumentBridge {
    QString prefix;
    QByteArray original;
};

// Guards g_nativeArgumentBridges; held only while the list is read or extended.
QMutex g_nativeArgumentMutex;
std::vector<NativeArgumentBridge> g_nativeArgumentBridges;

bool nativeArgumentDecodes(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

} // namespace

namespace nativearguments
{

QStringList fromCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(fromNative(QByteArray(argv[i])));
    return arguments;
}

QString fromNative(const QByteArray &bytes)
{
    if (nativeArgumentDecodes(bytes))
        return QFile::decodeName(bytes);
    // The end of the deepest component that does not decode.
    const QList<QByteArray> parts = bytes.split('/');
    qsizetype end = 0;
    qsizetype at = 0;
    int deepest = -1;
    for (int i = 0; i < parts.size(); ++i) {
        at += parts[i].size();
        if (!nativeArgumentDecodes(parts[i])) {
            end = at;
            deepest = i;
        }
        at += 1; // the slash
    }
    QByteArray rest = bytes.mid(end);
    // "." and ".." below the bridge would be resolved against "/proc/self/fd" by path cleaning,
    // so such a path is bridged whole.
    bool plainRest = true;
    for (int i = deepest + 1; i < parts.size(); ++i)
        plainRest = plainRest && parts[i] != "." && parts[i] != "..";
    const QByteArray opened = plainRest ? bytes.left(end) : bytes;
    if (!plainRest)
        rest.clear();
    const int fd = ::open(opened.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return QFile::decodeName(bytes);
    const QString prefix = QStringLiteral("/proc/self/fd/%1").arg(fd);
    {
        QMutexLocker lock(&g_nativeArgumentMutex);
        g_nativeArgumentBridges.push_back({prefix, opened});
    }
    return prefix + QFile::decodeName(rest);
}

QByteArray toNative(const QString &path)
{
    QMutexLocker lock(&g_nativeArgumentMutex);
    for (const NativeArgumentBridge &bridge : g_nativeArgumentBridges) {
        if (path == bridge.prefix || path.startsWith(bridge.prefix + QLatin1Char('/')))
            return bridge.original + QFile::encodeName(path.mid(bridge.prefix.size()));
    }
    return QFile::encodeName(path);
}

QString forDisplay(const QString &path)
{
    return QFile::decodeName(toNative(path));
}

} // namespace nativearguments
