#include "platform/MediaInput.h"

#include "platform/media/FFmpegLog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kIoBufferSize = 64 * 1024;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    const int fd = *static_cast<int *>(opaque);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t seekPacket(void *opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {
        };
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    whence &= ~AVSEEK_FORCE;
    const off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence);
    return pos < 0 ? AVERROR(errno) : static_cast<int64_t>(pos);
}

// Frees a dictionary when the open ends, whatever options libavformat left unused.
struct DictionaryDeleter {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

} // namespace

const char *MediaInput::formatWhitelist(Kind kind)
{
    return kind == Kind::Video ? "mov,mp4,m4a,3gp,3g2,mj2"
                               : "mov,mp4,m4a,3gp,3g2,mj2,mp3,wav,aac,flac,ogg,aiff,caf";
}

std::unique_ptr<MediaInput> MediaInput::open(const QString &path, Kind kind, QString *error)
{
    FFmpegLog::install();
    const QByteArray native = path.toLocal8Bit();
    if (path.isEmpty() || native.contains('\0')) {
        setError(error, QStringLiteral("invalid path"));
        return nullptr;
    }
    std::unique_ptr<MediaInput> input(new MediaInput);
    input->m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (input->m_fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    struct stat st {
    };
    if (::fstat(input->m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, QStringLiteral("not a regular file"));
        return nullptr;
    }
    const int flags = ::fcntl(input->m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(input->m_fd, F_SETFL, flags & ~O_NONBLOCK);
    input->m_size = static_cast<int64_t>(st.st_size);
    input->m_mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    input->m_device = static_cast<uint64_t>(st.st_dev);
    input->m_inode = static_cast<uint64_t>(st.st_ino);

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer) {
        setError(error, FFmpegLog::errorText(AVERROR(ENOMEM)));
        return nullptr;
    }
    input->m_io = avio_alloc_context(buffer, kIoBufferSize, 0, &input->m_fd, readPacket, nullptr, seekPacket);
    if (!input->m_io) {
        av_free(buffer);
        setError(error, FFmpegLog::errorText(AVERROR(ENOMEM)));
        return nullptr;
    }

    AVFormatContext *format = avformat_alloc_context();
    if (!format) {
        setError(error, FFmpegLog::errorText(AVERROR(ENOMEM)));
        return nullptr;
    }
    format->pb = input->m_io;
    AVDictionary *rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&rawOptions, "format_whitelist", formatWhitelist(kind), 0);
    const int rc = avformat_open_input(&format, native.constData(), nullptr, &rawOptions);
    std::unique_ptr<AVDictionary, DictionaryDeleter> leftover(rawOptions);
    if (rc < 0) {
        // avformat_open_input frees a user-supplied context on failure.
        setError(error, FFmpegLog::errorText(rc));
        return nullptr;
    }
    input->m_format = format;
    return input;
}

MediaInput::~MediaInput()
{
    // The format context does not own a custom I/O context, and the I/O context may have
    // replaced its buffer, so each is freed on its own, the descriptor last.
    if (m_format)
        avformat_close_input(&m_format);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}
