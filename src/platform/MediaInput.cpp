#include "platform/MediaInput.h"

#include "platform/PositionalFile.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/media/FFmpegLog.h"
#include "platform/media/H264PictureSize.h"
#include "platform/media/Mp4SampleTable.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

// Frees a dictionary when the open ends, whatever options libavformat left unused.
struct DictionaryDeleter {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

// The descriptor of an input as a byte source for the header check; borrowed, not closed.
class MediaInputBytes final : public ByteSource
{
  public:
    MediaInputBytes(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t offset, std::span<uint8_t> out) override
    {
        return PositionalFile::readAt(m_fd, m_size, offset, out);
    }

  private:
    int m_fd;
    uint64_t m_size;
};

const QString kMediaInputTimedOut = QStringLiteral("Timed out reading the media header.");

// The hooks of a test, when one is in place. The flag keeps the common case to one atomic load.
std::atomic<bool> g_hooked{false};
std::mutex g_hooksMutex; // guards g_clock, g_readHook and g_sizeHook
std::shared_ptr<const MediaInput::Clock> g_clock;
std::shared_ptr<const MediaInput::ReadHook> g_readHook;
std::shared_ptr<const MediaInput::SizeHook> g_sizeHook;

std::shared_ptr<const MediaInput::ReadHook> readHook()
{
    if (!g_hooked.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(g_hooksMutex);
    return g_readHook;
}

std::shared_ptr<const MediaInput::SizeHook> sizeHook()
{
    if (!g_hooked.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(g_hooksMutex);
    return g_sizeHook;
}

constexpr auto kNoDeadline = std::chrono::steady_clock::time_point::max();

// A sample entry's width and height are the container's claim; the decoder makes pictures of the
// size the stream's sequence parameter set names. Every reader (player, thumbnails, grabber,
// export) sizes its work from the stream parameters, so they are made to tell the decoder's size
// once, here, and a file whose header claims another size plays, previews and exports alike.
void takePictureSizesFromParameterSets(AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVCodecParameters *par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->codec_id != AV_CODEC_ID_H264 || !par->extradata ||
            par->extradata_size <= 0)
            continue;
        const std::optional<QSize> size =
            H264PictureSize::fromDecoderConfiguration({par->extradata, size_t(par->extradata_size)});
        if (size && (size->width() != par->width || size->height() != par->height)) {
            par->width = size->width();
            par->height = size->height();
        }
    }
}

} // namespace

std::chrono::steady_clock::time_point MediaInput::now()
{
    if (g_hooked.load(std::memory_order_acquire)) {
        std::shared_ptr<const Clock> clock;
        {
            std::lock_guard lock(g_hooksMutex);
            clock = g_clock;
        }
        if (clock && *clock)
            return (*clock)();
    }
    return std::chrono::steady_clock::now();
}

MediaInput::ScopedTestHooks::ScopedTestHooks(Clock clock, ReadHook hook, SizeHook sizes)
{
    std::lock_guard lock(g_hooksMutex);
    g_clock = clock ? std::make_shared<const Clock>(std::move(clock)) : nullptr;
    g_readHook = hook ? std::make_shared<const ReadHook>(std::move(hook)) : nullptr;
    g_sizeHook = sizes ? std::make_shared<const SizeHook>(std::move(sizes)) : nullptr;
    g_hooked.store(true, std::memory_order_release);
}

MediaInput::ScopedTestHooks::~ScopedTestHooks()
{
    std::lock_guard lock(g_hooksMutex);
    g_hooked.store(false, std::memory_order_release);
    g_clock.reset();
    g_readHook.reset();
    g_sizeHook.reset();
}

QString MediaInput::timedOutText()
{
    return QStringLiteral("Timed out reading the media file.");
}

bool MediaInput::pastDeadline() const
{
    return m_deadlineAt != kNoDeadline && now() >= m_deadlineAt;
}

void MediaInput::limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    m_cancel = cancel;
    m_workAt = budget.count() >= 0 ? now() + budget : kNoDeadline;
}

void MediaInput::extendWork(std::chrono::steady_clock::duration by)
{
    if (m_workAt != kNoDeadline && by.count() > 0)
        m_workAt = by >= kNoDeadline - m_workAt ? kNoDeadline : m_workAt + by;
}

bool MediaInput::expired() const
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        return true;
    return m_workAt != kNoDeadline && now() >= m_workAt;
}

QString MediaInput::expiredReason() const
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        return QStringLiteral("Cancelled.");
    return expired() ? timedOutText() : QString();
}

int MediaInput::interruptCallback(void *opaque)
{
    return static_cast<const MediaInput *>(opaque)->stopped() ? 1 : 0;
}

int MediaInput::readCallback(void *opaque, uint8_t *buffer, int size)
{
    auto *input = static_cast<MediaInput *>(opaque);
    // The demuxer does not ask the interrupt callback between its own reads of a header, nor
    // while it reads packets: each read asks instead.
    if (input->stopped())
        return AVERROR_EXIT;
    if (const auto hook = readHook()) {
        (*hook)(input->m_path, input->m_position, size);
        if (input->stopped())
            return AVERROR_EXIT;
    }
    if (input->m_position >= input->m_end)
        return AVERROR_EOF;
    size = int(std::min<int64_t>(size, input->m_end - input->m_position));
    if (input->m_plain) {
        // An encrypted file: its plain bytes, decrypted page by page as they are read.
        const int64_t left = int64_t(input->m_plain->size()) - input->m_position;
        if (left <= 0)
            return AVERROR_EOF;
        size = int(std::min<int64_t>(size, left));
        // A read that crosses a page boundary ends on one, so the next starts on one: each page
        // is then decrypted straight into the demuxer's buffer, not into the page cache and
        // copied from there (only the first read after a seek starts inside a page).
        const int64_t end = input->m_position + size;
        const int64_t pageEnd = end - end % encryptedclip::kPageSize;
        if (size < left && pageEnd > input->m_position)
            size = int(pageEnd - input->m_position);
        if (!input->m_plain->readAt(uint64_t(input->m_position), {buffer, size_t(size)}))
            return AVERROR(EIO);
        input->m_position += size;
        return size;
    }
    for (;;) {
        const ssize_t n = ::read(input->m_fd, buffer, static_cast<size_t>(size));
        if (n > 0) {
            input->m_position += n;
            if (input->m_position > input->m_knownSize)
                input->m_knownSize = -1; // the file grew
            return static_cast<int>(n);
        }
        if (n == 0) {
            if (input->m_position < input->m_knownSize)
                input->m_knownSize = -1; // the file was cut short
            return AVERROR_EOF;
        }
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t MediaInput::seekCallback(void *opaque, int64_t offset, int whence)
{
    auto *input = static_cast<MediaInput *>(opaque);
    if (input->m_plain) {
        const int64_t size = std::min(int64_t(input->m_plain->size()), input->m_end);
        if (whence & AVSEEK_SIZE)
            return size;
        if (input->stopped())
            return AVERROR_EXIT;
        whence &= ~AVSEEK_FORCE;
        const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input->m_position : size;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return AVERROR(EINVAL);
        if (offset < -from || offset > INT64_MAX - from)
            return AVERROR(EINVAL);
        input->m_position = from + offset;
        return input->m_position;
    }
    if (whence & AVSEEK_SIZE) {
        if (input->m_knownSize >= 0)
            return std::min(input->m_knownSize, input->m_end);
        if (const auto hook = sizeHook())
            (*hook)(input->m_path);
        struct stat st {
        };
        if (::fstat(input->m_fd, &st) != 0)
            return AVERROR(errno);
        input->m_knownSize = static_cast<int64_t>(st.st_size);
        return std::min(input->m_knownSize, input->m_end);
    }
    if (input->stopped())
        return AVERROR_EXIT;
    whence &= ~AVSEEK_FORCE;
    if (whence == SEEK_END && input->m_end != std::numeric_limits<int64_t>::max()) {
        offset += input->m_end;
        whence = SEEK_SET;
    }
    const off_t pos = ::lseek(input->m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        return AVERROR(errno);
    input->m_position = static_cast<int64_t>(pos);
    return static_cast<int64_t>(pos);
}

bool MediaInput::encrypted() const
{
    return m_plain != nullptr;
}

const char *MediaInput::formatWhitelist(Kind kind)
{
    return kind == Kind::Video ? "mov,mp4,m4a,3gp,3g2,mj2"
                               : "mov,mp4,m4a,3gp,3g2,mj2,mp3,wav,aac,flac,ogg,aiff,caf";
}

std::unique_ptr<MediaInput> MediaInput::open(const QString &path, Kind kind, QString *error,
                                             std::chrono::milliseconds deadline)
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
    input->m_storedSize = input->m_size;
    input->m_mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    input->m_device = static_cast<uint64_t>(st.st_dev);
    input->m_inode = static_cast<uint64_t>(st.st_ino);
    input->m_path = path;
    input->m_deadline = deadline;
    input->m_deadlineAt = now() + deadline;

    // A camera file the car encrypted is read through its decryption, page by page; one whose
    // key is not here is refused for that reason, never taken for a damaged file.
    input->m_lower = std::make_unique<MediaInputBytes>(input->m_fd, uint64_t(input->m_size));
    ByteSource *bytes = input->m_lower.get();
    if (kind == Kind::Video) {
        input->m_camera = std::make_unique<CameraFile>(CameraFile::wrap(*input->m_lower, ClipKeyStore::shared()));
        if (input->m_camera->encrypted()) {
            if (!input->m_camera->readable()) {
                setError(error, input->m_camera->problem());
                return nullptr;
            }
            input->m_plain = input->m_camera->bytes();
            input->m_size = int64_t(input->m_plain->size());
            bytes = input->m_plain;
        }
    }
    // Headers that claim more samples than the file can hold never reach the demuxer, which
    // would allocate and walk an index entry for each.
    const Mp4SampleTable::Claims claims = Mp4SampleTable::readClaims(*bytes);
    if (const std::optional<QString> refused = Mp4SampleTable::refusal(claims, uint64_t(input->m_size))) {
        setError(error, QStringLiteral("The file's headers cannot be trusted: %1.").arg(*refused));
        return nullptr;
    }
    // The demuxer walks every top-level box to the end of the file, at a cost per box: padding
    // that ends the file (any amount of it) carries nothing, so the file ends before it.
    if (claims.isoMedia && claims.trailingPaddingAt < uint64_t(input->m_size))
        input->m_end = int64_t(claims.trailingPaddingAt);

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (!buffer) {
        setError(error, FFmpegLog::errorText(AVERROR(ENOMEM)));
        return nullptr;
    }
    input->m_io =
        avio_alloc_context(buffer, kIoBufferSize, 0, input.get(), readCallback, nullptr, seekCallback);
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
    format->interrupt_callback = AVIOInterruptCB{&MediaInput::interruptCallback, input.get()};
    AVDictionary *rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&rawOptions, "format_whitelist", formatWhitelist(kind), 0);
    // A camera file whose boxes were read as ISO media goes to the MP4 demuxer at once: sniffing
    // every demuxer's signature costs more than reading the header of a minute's file.
    const AVInputFormat *demuxer = kind == Kind::Video && claims.isoMedia ? av_find_input_format("mp4") : nullptr;
    const int rc = avformat_open_input(&format, native.constData(), demuxer, &rawOptions);
    std::unique_ptr<AVDictionary, DictionaryDeleter> leftover(rawOptions);
    if (rc < 0) {
        // avformat_open_input frees a user-supplied context on failure.
        setError(error, rc == AVERROR_EXIT || input->pastDeadline() ? kMediaInputTimedOut
                                                                    : FFmpegLog::errorText(rc));
        return nullptr;
    }
    input->m_format.reset(format);
    input->m_deadlineAt = kNoDeadline;
    takePictureSizesFromParameterSets(format);
    return input;
}

bool MediaInput::findStreamInfo(QString *error)
{
    m_deadlineAt = now() + m_deadline;
    const int rc = avformat_find_stream_info(m_format.get(), nullptr);
    const bool late = pastDeadline();
    m_deadlineAt = kNoDeadline;
    if (late) {
        setError(error, kMediaInputTimedOut);
        return false;
    }
    if (rc < 0) {
        setError(error, FFmpegLog::errorText(rc));
        return false;
    }
    return true;
}

MediaInput::~MediaInput()
{
    // The format context does not own a custom I/O context, and the I/O context may have
    // replaced its buffer, so each is freed on its own, the descriptor last.
    m_format.reset();
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}
