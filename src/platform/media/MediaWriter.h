#pragma once

#include "platform/MediaTime.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

struct AVCodecParameters;
struct AVPacket;
struct AVRational;

// Writes one MP4 file: H.264 video encoded from BGRA pictures, or video packets copied
// unchanged from a source (stream copy); optionally one audio track copied unchanged.
//
// The file is written under a hidden temporary name in the destination folder (PartialFiles.h:
// locked while it is written) and renamed over the destination only when finishWriting()
// succeeds, so a failed or cancelled write leaves whatever was at the destination untouched and
// no partial file behind; the partials that writers killed outright left for the same
// destination are removed when the next writer is created. Only a regular file or a new name is
// ever replaced (OutputTarget.h). A write error, a full disk or the file-size limit (EFBIG) fails
// the write with the system's reason.
//
// Lifecycle: create → add the tracks → startWriting() → append… → finishWriting() or
// cancelWriting(). Status numbers follow the common writer convention (0 unknown, 1 writing,
// 2 completed, 3 failed, 4 cancelled). Appends and the finishing run on one thread at a time;
// status() may be read from any thread.
class MediaWriter
{
  public:
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // Rendered video: libx264, High profile, the given average bit rate. Odd sizes are
    // rounded up to even (4:2:0 needs even sizes); pictures of any other size are scaled.
    struct VideoEncoding {
        int width = 0;
        int height = 0;
        // Hint for the rate control (outside 1-240: 24); timestamps are what is appended, and
        // each picture lasts until the next (the last as long as the gap before it).
        double frameRate = 30;
        int64_t bitRate = 10'000'000;
        const char *preset = "veryfast";
        // Encoder threads; 0 lets x264 choose (1.5 a core). Each of x264's frame threads keeps
        // pictures of its own, so at large sizes a bound here bounds the encoder's memory (and
        // its lookahead then runs on the appending thread). Does not change the bit rate.
        int threads = 0;
        // Threads that split the lookahead's analysis of each picture between them; 0 lets x264
        // choose (one for every three frame threads). Memory stays put: they share the
        // lookahead's pictures.
        int lookaheadThreads = 0;
    };

    // Null with a reason when the destination's folder does not exist, the destination is not a
    // file (a folder, a device, a pipe, a socket) or the temporary file cannot be made there.
    static std::unique_ptr<MediaWriter> create(const QString &destination, QString *error = nullptr);
    ~MediaWriter(); // an unfinished writer cancels: its temporary file is removed
    MediaWriter(const MediaWriter &) = delete;
    MediaWriter &operator=(const MediaWriter &) = delete;

    bool addVideoEncoder(const VideoEncoding &encoding);
    // Copies packets of the given stream parameters; their times arrive in `timeBase`. A source
    // shown turned clockwise by `rotationDegrees` keeps that turn in the copy.
    bool addVideoCopy(const AVCodecParameters *parameters, AVRational timeBase, int rotationDegrees = 0);
    bool addAudioCopy(const AVCodecParameters *parameters, AVRational timeBase);
    bool hasAudio() const;
    QSize encodedSize() const; // the even size pictures are encoded at; empty for a copy

    bool startWriting();
    // A BGRA picture (ARGB32/ARGB32_Premultiplied/RGB32) at an output time.
    bool appendPicture(const QImage &picture, const MediaTime &time);
    // A picture already converted for the encoder (encodedPixelFormat() at encodedSize()), so
    // the conversion can run on other threads; the frame is not kept after the call.
    bool appendVideoFrame(struct AVFrame *frame, const MediaTime &time);
    int encodedPixelFormat() const; // an AVPixelFormat; -1 for a copy
    // A packet whose pts/dts/duration are in the time base num/den (its source stream's).
    // Packets whose decode time does not grow are refused (false, still writing): the file
    // never gets a non-monotonic track.
    bool appendVideoPacket(AVPacket *packet, int timeBaseNum, int timeBaseDen);
    bool appendAudioPacket(AVPacket *packet, int timeBaseNum, int timeBaseDen);

    // With this on, finishWriting() moves the file's index before its media data (a player can
    // start before the whole file is read) before the file goes to its destination; if that
    // fails the file keeps its index at the end. Off by default.
    void setIndexAtFront(bool on) { m_indexAtFront = on; }
    // Flushes the encoder, writes the index and moves the file to its destination.
    bool finishWriting();
    // Stops and removes the temporary file; the destination is left as it was.
    void cancelWriting();

    // Makes SIGTERM, SIGINT and SIGHUP remove the temporary file of every writer that has not
    // finished, as a failed or cancelled write does, before the signal ends the process as it
    // would have. For command-line programs that write exports; call once, early in main(). A
    // signal the process ignores stays ignored. The handler only unlinks names recorded when the
    // writers were created (async-signal-safe); up to 16 writers at once are covered.
    static void removeTemporaryFilesOnTermination();

    // Where the video appended so far ends, in seconds of output time: the last picture's time
    // plus how long it lasts (an encoded picture: as long as the gap before it, a lone one a frame
    // of the rate hint; a copied packet: its own duration). 0 before any video.
    double videoEndSeconds() const;

    Status status() const { return m_status.load(); }
    int rawStatus() const { return int(status()); }
    QString errorString() const { return m_error; }
    QString destination() const { return m_destination; }
    QString temporaryPath() const { return m_temporary; }

  private:
    bool m_indexAtFront = false;
    MediaWriter() = default;
    bool fail(const QString &message);
    // Adds a stream copied from `parameters`; `index` and `indexTimeBase` receive where it went.
    bool addCopyStream(const AVCodecParameters *parameters, AVRational timeBase, int &index,
                       AVRational &indexTimeBase);
    bool encode(struct AVFrame *frame);
    bool writePacket(AVPacket *packet, int streamIndex, AVRational from);
    void forgetTemporaryFile(); // the signal handler no longer removes it
    void notePicture(int64_t pts);

    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<Status> m_status{Status::unknown};
    QString m_destination;
    QString m_temporary;
    QString m_error;
    int m_signalSlot = -1; // where the temporary file's name is recorded for the signal handler
};
