#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/MediaInput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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

// A drive that reads part of one file slowly, on a clock of its own: every read of the file that
// touches bytes [from, to) advances the clock of all media deadlines by `cost`, and otherwise the
// clock stands still. Nothing sleeps, so a test of deadlines takes no real time. Installed for its own life
// (MediaInput::ScopedTestHooks).
class SlowDrive
{
  public:
    SlowDrive(const QString &path, int64_t from, int64_t to, std::chrono::seconds cost)
        : m_hooks(
              [state = m_state] { return state->start + std::chrono::nanoseconds(state->elapsed.load()); },
              [state = m_state, path, from, to, cost](const QString &read, int64_t offset, int size) {
                  if (read == path && offset < to && offset + size > from)
                      state->elapsed += std::chrono::nanoseconds(cost).count();
              })
    {
    }
    // Time the slow reads have cost so far.
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(m_state->elapsed.load()); }

  private:
    struct State {
        // From the real time it was installed, so deadlines armed just before or after it stay sane.
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::atomic<int64_t> elapsed{0};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    MediaInput::ScopedTestHooks m_hooks;
};

// The byte range [first, end) of the second half of a file's first `mdat` box: footage past the
// start that reading a header never touches. None without such a box.
inline std::optional<std::pair<int64_t, int64_t>> laterMedia(const QByteArray &bytes)
{
    const auto payload = payloadOf(bytes, "mdat");
    if (!payload)
        return std::nullopt;
    const int64_t box = *payload - 8;
    const int64_t end = box + int64_t(be32At(bytes, box));
    if (end > bytes.size() || end - *payload < 2 * 64 * 1024)
        return std::nullopt; // too small for its halves to lie in different reads
    return std::pair<int64_t, int64_t>{(*payload + end) / 2, end};
}

} // namespace hostilemp4
