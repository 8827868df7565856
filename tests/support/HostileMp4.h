#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Hostile MP4 files made from sample footage: a copy remuxed into fragments by the ffmpeg tool,
// and header fields overwritten in place, as a file found on a drive may carry them.
namespace hostilemp4
{

// Remuxes a file into a fragmented MP4 (an empty movie header, one fragment per key frame).
inline bool writeFragmentedCopy(const QString &from, const QString &to)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-i", from, "-c", "copy",
                                       "-movflags", "+frag_keyframe+empty_moov+default_base_moof", to});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Offset of the payload of the n-th box of this type (0 = the first), found by its type code
// preceded by a plausible size; none when there is no such box.
inline std::optional<qsizetype> payloadOf(const QByteArray &bytes, const char *type, int n = 0)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = bytes.indexOf(type, from);
        if (at < 4)
            return std::nullopt;
        if (n-- == 0)
            return at + 4;
        from = at + 4;
    }
}

inline uint32_t be32At(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void setBe32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = char(uint8_t(value >> (24 - 8 * k)));
}

} // namespace hostilemp4
