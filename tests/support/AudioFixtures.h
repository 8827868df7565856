#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>

#include <unistd.h>

// The ffmpeg tool makes these fixtures; each waits for it to end however long a busy machine
// takes (a minute was not always enough): the test runner's own timeout stops one that hangs.

// An AAC tone in an M4A whose index sits before the samples (as a camera or phone writes it), made
// by the ffmpeg tool. Cut short with cutTo(), its header still announces the full length, so a
// reader meets the break part-way, as with a copy that stopped or a damaged disk.
inline bool writeIndexedM4a(const QString &path, double seconds)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("sine=f=1000:sample_rate=44100:d=%1").arg(seconds),
                                       "-c:a", "aac", "-movflags", "+faststart", path});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

inline bool cutTo(const QString &path, double fraction)
{
    const qint64 size = QFile(path).size();
    return size > 0 && ::truncate(QFile::encodeName(path).constData(), off_t(double(size) * fraction)) == 0;
}

// A 1 kHz tone encoded by the ffmpeg tool with the given codec into `path` (the container from
// its extension: .mp3, .m4a, .flac, .aac...).
inline bool writeEncodedTone(const QString &path, double seconds, const QString &codec)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("sine=f=1000:sample_rate=44100:d=%1").arg(seconds), "-c:a", codec, path});
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// The samples per channel FFmpeg's own tool decodes from a file (at its own rate), -1 on failure.
inline qint64 ffmpegSampleCount(const QString &path, int channels)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().size() / (2 * channels);
}

// A silent ADTS AAC stream of about `seconds` (44.1 kHz mono, one packet per 1024 samples) made
// without encoding it all: one frame of silence from the ffmpeg tool, written over and over. Its
// length is only estimated from its bit rate, as with any raw AAC file; six hours are some 10 MB.
inline qint64 writeLongQuietAdts(const QString &path, double seconds)
{
    const QString seed = path + QStringLiteral(".seed.aac");
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t",
             "2", "-c:a", "aac", "-b:a", "24k", "-f", "adts", seed});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    QFile in(seed);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(seed);
    // The tenth frame: past the encoder's start-up, plain silence.
    QByteArray frame;
    for (qsizetype at = 0, index = 0; at + 7 <= bytes.size(); ++index) {
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + at);
        if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0)
            return -1;
        const qsizetype length = qsizetype((b[3] & 3) << 11 | b[4] << 3 | b[5] >> 5);
        if (length < 7 || at + length > bytes.size())
            return -1;
        if (index == 10) {
            frame = bytes.mid(at, length);
            break;
        }
        at += length;
    }
    if (frame.isEmpty())
        return -1;
    const qint64 packets = qint64(std::ceil(seconds * 44100 / 1024));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    QByteArray block;
    for (int i = 0; i < 4096; ++i)
        block.append(frame);
    for (qint64 written = 0; written < packets;) {
        const qint64 n = std::min<qint64>(4096, packets - written);
        if (out.write(block.constData(), n * frame.size()) != n * frame.size())
            return -1;
        written += n;
    }
    return out.flush() ? packets : -1;
}
