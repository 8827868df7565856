#include "platform/NativeArguments.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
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
// Guarded by the same mutex: arguments that could not be kept exactly.
QList<QByteArray> g_nativeArgumentsUnkept;

bool nativeArgumentDecodes(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

// A byte that is not part of UTF-8, in stored text (toStored): U+EF00 + the byte.
constexpr char16_t kStoredByteBase = 0xEF00;

bool isStoredByte(QChar c)
{
    return c.unicode() >= kStoredByteBase + 0x80 && c.unicode() <= kStoredByteBase + 0xFF;
}

// The length of the well-formed UTF-8 character at `at`, or 0 when the byte there starts none.
qsizetype utf8Length(const QByteArray &bytes, qsizetype at)
{
    const auto lead = uint8_t(bytes[at]);
    const qsizetype length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    return nativeArgumentDecodes(bytes.mid(at, length)) ? length : 0;
}

// Text as bytes: Qt's encoding, with every stored byte (toStored) as the byte it stands for.
QByteArray storedBytes(const QString &text)
{
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isStoredByte(c); }))
        return QFile::encodeName(text);
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isStoredByte(text.at(i)))
            continue;
        bytes += QFile::encodeName(text.mid(from, i - from));
        bytes += char(text.at(i).unicode() - kStoredByteBase);
        from = i + 1;
    }
    bytes += QFile::encodeName(text.mid(from));
    return bytes;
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
    {
        // The same bytes again (a listing made anew) use the bridge they already have, as long as
        // it still stands for what the bytes name.
        QMutexLocker lock(&g_nativeArgumentMutex);
        for (const NativeArgumentBridge &bridge : g_nativeArgumentBridges) {
            struct stat now {
            }, bridged{};
            if (bridge.original == opened && ::stat(opened.constData(), &now) == 0 &&
                ::stat(QFile::encodeName(bridge.prefix).constData(), &bridged) == 0 &&
                now.st_dev == bridged.st_dev && now.st_ino == bridged.st_ino)
                return bridge.prefix + QFile::decodeName(rest);
        }
    }
    const int fd = ::open(opened.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // Nothing on disk stands for these bytes (a file still to be written, say), and the
        // text cannot hold them: remembered, so a tool refuses the path instead of using another.
        QMutexLocker lock(&g_nativeArgumentMutex);
        g_nativeArgumentsUnkept.append(bytes);
        return QFile::decodeName(bytes);
    }
    const QString prefix = QStringLiteral("/proc/self/fd/%1").arg(fd);
    {
        QMutexLocker lock(&g_nativeArgumentMutex);
        g_nativeArgumentBridges.push_back({prefix, opened});
    }
    return prefix + QFile::decodeName(rest);
}

QList<QByteArray> unkept()
{
    QMutexLocker lock(&g_nativeArgumentMutex);
    return g_nativeArgumentsUnkept;
}

std::optional<QString> refusal()
{
    const QList<QByteArray> arguments = unkept();
    if (arguments.isEmpty())
        return std::nullopt;
    return QStringLiteral("%1: a name that is not UTF-8 and names nothing yet cannot be used as given")
        .arg(escaped(arguments.first()));
}

QString escaped(const QByteArray &bytes)
{
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        if (const qsizetype length = utf8Length(bytes, at); length > 0) {
            text += QFile::decodeName(bytes.mid(at, length));
            at += length;
            continue;
        }
        text += QStringLiteral("\\x%1").arg(uint8_t(bytes[at]), 2, 16, QLatin1Char('0'));
        ++at;
    }
    return text;
}

QString forDisplayEscaped(const QString &path)
{
    return escaped(toNative(path));
}

QByteArray toNative(const QString &path)
{
    {
        QMutexLocker lock(&g_nativeArgumentMutex);
        for (const NativeArgumentBridge &bridge : g_nativeArgumentBridges) {
            if (path == bridge.prefix || path.startsWith(bridge.prefix + QLatin1Char('/')))
                return bridge.original + storedBytes(path.mid(bridge.prefix.size()));
        }
    }
    return storedBytes(path);
}

QString toStored(const QString &path)
{
    const QByteArray bytes = toNative(path);
    if (nativeArgumentDecodes(bytes))
        return QFile::decodeName(bytes);
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8Length(bytes, at);
        if (length > 0) {
            text += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
        } else {
            text += QChar(char16_t(kStoredByteBase + uint8_t(bytes[at])));
            ++at;
        }
    }
    return text;
}

QString fromStored(const QString &text)
{
    const bool holdsBytes = std::any_of(text.begin(), text.end(), [](QChar c) { return isStoredByte(c); });
    if (!holdsBytes)
        return text;
    const QByteArray bytes = storedBytes(text);
    // Bridged while something stands for the bytes; else kept as stored until it does.
    struct stat st {
    };
    if (::lstat(bytes.constData(), &st) != 0)
        return text;
    return fromNative(bytes);
}

QString canonical(const QString &path)
{
    char *resolved = ::realpath(toNative(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QByteArray bytes(resolved);
    std::free(resolved);
    return fromNative(bytes);
}

QString forDisplay(const QString &path)
{
    return QFile::decodeName(toNative(path));
}

} // namespace nativearguments
