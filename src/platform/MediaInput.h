#pragma once

#include "platform/media/FFmpegPtr.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

struct AVFormatContext;
class ByteSource;
class CameraFile;
struct AVIOContext;

// A demuxer opened safely on an outside media file.
//
// The file is opened by the program itself (never blocking on a FIFO or device), checked to be a
// regular file on the opened descriptor, and handed to libavformat through a custom I/O context,
// so no other protocol or path is ever touched. The demuxer must be in the whitelist of the kind:
// the mov/mp4 family for camera video; that plus mp3, wav, aac, flac, ogg, aiff and caf for
// audio. Nested opens are limited to the "file" protocol.
//
// Before libavformat sees an MP4/MOV file, its headers are checked against the file's size
// (Mp4SampleTable::refusal): a file whose sample tables claim more than it can hold is refused
// rather than indexed, so memory stays bounded whatever a header claims. Opening the header and
// reading the stream information run against a deadline: a file (or a drive) that keeps the
// demuxer busy longer is given up with "Timed out reading the media header.".
//
// The reading that follows the header can be bounded too (limitWork): once its budget has passed,
// or the caller's cancel flag is raised, every read fails and expired() says so; loops over
// packets or frames poll expired() each turn, so a file that slips past the header check still
// costs a bounded time and is refused with "Timed out reading the media file.". All deadlines are
// measured on now(), which tests may replace (ScopedTestHooks).
//
// An H.264 stream's width and height in the stream parameters are those its sequence parameter
// set names (the size the decoder makes), whatever its sample entry claims. The file's size is
// looked up once and kept until a read finds the file shorter or longer than that, however often
// the demuxer asks (it asks once per top-level box); padding boxes that end the file are not read
// at all, so the demuxer stops at the last box that carries something.
//
// A camera file the car encrypted reads as its plain file when its key is held (the offsets,
// sizes and seeks the demuxer sees are the plain file's); without its key the open fails with
// CameraFile::lockedText().
//
// Owns the format context, the I/O context and the descriptor; destroying it frees them in the
// right order. One instance is used by one thread at a time; opening is safe on any thread.
class MediaInput
{
  public:
    enum class Kind { Video, Audio };

    // How long opening the header, and reading the stream information, may take each.
    static constexpr std::chrono::milliseconds kHeaderDeadline{15000};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Called before each read of an input's bytes: its path, the offset read from and how many bytes.
    using ReadHook = std::function<void(const QString &path, int64_t offset, int size)>;
    // Called each time an input asks the file system for a file's size: its path.
    using SizeHook = std::function<void(const QString &path)>;
    // The time every media deadline is measured on: the steady clock, unless a test put its own
    // in place. Thread-safe.
    static std::chrono::steady_clock::time_point now();
    // For tests: replaces the clock of every deadline and watches every read (a drive that reads
    // slowly is a read hook that advances the clock) and every look at a file's size, until
    // destroyed. One at a time; the work it watches ends before it does.
    class ScopedTestHooks
    {
      public:
        explicit ScopedTestHooks(Clock clock, ReadHook readHook = {}, SizeHook sizeHook = {});
        ~ScopedTestHooks();
        ScopedTestHooks(const ScopedTestHooks &) = delete;
        ScopedTestHooks &operator=(const ScopedTestHooks &) = delete;
    };

    // Opens the path and reads the container header (no packets are read). Returns null on
    // failure, with a short English reason in *error (the FFmpeg error text where FFmpeg failed).
    static std::unique_ptr<MediaInput> open(const QString &path, Kind kind, QString *error = nullptr,
                                            std::chrono::milliseconds deadline = kHeaderDeadline);

    // Reads the streams' parameters from their first packets (avformat_find_stream_info), under
    // the same deadline as the open. False with a reason in *error when it fails or times out.
    bool findStreamInfo(QString *error = nullptr);

    ~MediaInput();
    MediaInput(const MediaInput &) = delete;
    MediaInput &operator=(const MediaInput &) = delete;

    AVFormatContext *context() const { return m_format.get(); }

    // Bounds all reading from now on: once `budget` has passed on now(), or `*cancel` (which must
    // outlive the input) is raised, reads fail and expired() is true. Replaces an earlier bound.
    void limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel = nullptr);
    // Moves the bound later, by time the caller spent waiting on others rather than reading.
    void extendWork(std::chrono::steady_clock::duration by);
    bool expired() const;
    // Why reading stopped once expired(): "Timed out reading the media file." or "Cancelled.".
    QString expiredReason() const;
    static QString timedOutText();

    // The size of the file as the demuxer reads it: the plain size of a file the car encrypted.
    int64_t fileSize() const { return m_size; }
    // Identity of the opened file, from fstat() on its descriptor.
    int64_t storedSize() const { return m_storedSize; }
    int64_t modifiedNanoseconds() const { return m_mtimeNs; }
    uint64_t device() const { return m_device; }
    uint64_t inode() const { return m_inode; }

    // Whether the file is one the car encrypted (read through its key).
    bool encrypted() const;

    // The demuxer whitelist of a kind, comma separated, as libavformat's "format_whitelist".
    static const char *formatWhitelist(Kind kind);

  private:
    MediaInput() = default;
    static int interruptCallback(void *opaque);
    static int readCallback(void *opaque, uint8_t *buffer, int size);
    static int64_t seekCallback(void *opaque, int64_t offset, int whence);
    bool pastDeadline() const;
    bool stopped() const { return pastDeadline() || expired(); }

    // Armed while the header or the stream information is read, else the far future.
    std::chrono::steady_clock::time_point m_deadlineAt = std::chrono::steady_clock::time_point::max();
    std::chrono::milliseconds m_deadline = kHeaderDeadline;
    // The bound of limitWork, else the far future.
    std::chrono::steady_clock::time_point m_workAt = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool> *m_cancel = nullptr;
    QString m_path;
    int64_t m_position = 0; // where the next read starts, for the read hook
    // The file's size as last looked up; -1 once a read disagrees with it (the file shrank or
    // grew), so the next size query looks again. The demuxer asks for the size once per
    // top-level box, and padding can make those millions.
    int64_t m_knownSize = -1;
    // Where reading ends: the padding boxes that end a file are never read.
    int64_t m_end = std::numeric_limits<int64_t>::max();
    int m_fd = -1;
    AVIOContext *m_io = nullptr;
    ffmpeg::InputPtr m_format;
    int64_t m_size = 0;
    int64_t m_storedSize = 0;
    // An encrypted camera file: the descriptor as a byte source, its decryption, and the plain
    // bytes every read then takes (null for a plain file, read straight from the descriptor).
    std::unique_ptr<ByteSource> m_lower;
    std::unique_ptr<CameraFile> m_camera;
    ByteSource *m_plain = nullptr;
    int64_t m_mtimeNs = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};
