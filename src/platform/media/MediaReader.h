#pragma once

#include "platform/MediaTime.h"
#include "platform/media/FFmpegPtr.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVStream;
class MediaInput;

// Reads one camera file over a time range, either as compressed packets (stream copy) or as
// decoded video frames. The file is opened through MediaInput, so only regular files and the
// mov/mp4 demuxers are ever used.
//
// Times are in the file's own media time (the first video sample at its stored time, edit
// lists applied by the demuxer). One instance belongs to one thread at a time; nothing is
// shared between instances, so several readers may run in parallel on different threads.
// Failures are reported by return values; errorString() holds the last FFmpeg text.
class MediaReader
{
  public:
    enum class Mode { Decode, Packets };

    // Opens the file and reads its header. Null with a reason in *error when it cannot be
    // opened or has no video stream. A packet reader of an MP4 whose header describes its
    // streams decodes nothing here, so its parameters' pixel and sample formats stay unset;
    // otherwise the streams' first packets are read and decoded to complete them.
    // `decoderThreads` is how many threads the video decoder may use (Decode mode).
    static std::unique_ptr<MediaReader> open(const QString &path, Mode mode, QString *error = nullptr,
                                             int decoderThreads = 2);
    ~MediaReader();
    MediaReader(const MediaReader &) = delete;
    MediaReader &operator=(const MediaReader &) = delete;

    Mode mode() const { return m_mode; }
    bool hasAudio() const { return m_audio != nullptr; }
    AVStream *videoStream() const { return m_video; }
    AVStream *audioStream() const { return m_audio; } // null without audio
    const AVCodecParameters *videoParameters() const;
    const AVCodecParameters *audioParameters() const; // null without audio
    QSize videoSize() const;                          // as coded, before the display matrix turns it
    // The clockwise quarter turns (0, 90, 180, 270) the file asks for when shown, and the size
    // it is shown at (the coded size turned by them).
    int rotationDegrees() const;
    QSize displaySize() const;
    // Whether the decoder gets frames in another order than they are shown (B-frames), as
    // the stream's header and its first packets tell.
    bool reordersFrames() const;
    double frameRate() const;   // average rate of the video stream; 0 when unknown
    MediaTime duration() const; // container duration; invalid when unknown

    // Whether a video key frame lies exactly at `time` (within a millisecond), from the
    // container's sample index. A stream copy can only start cleanly at one.
    bool isKeyFrameAt(const MediaTime &time) const;

    // The times of the video samples the container's index lists (edit list applied, the
    // samples it cuts away left out), ascending, in the file's media time: the frames the file
    // claims to hold, whether or not their data can still be read. Empty without an index.
    // Decode times; for a stream with reordering (reorderDepth() > 0) each lies up to that many
    // frames off its presentation time.
    std::vector<MediaTime> indexedFrameTimes() const;
    int reorderDepth() const; // frames a decoder may hold back before presenting; 0 for camera files

    // Restricts reading to samples presented in [start, end) and positions the reader at the
    // key frame at or before `start`. Samples outside the range are read and dropped here.
    bool setTimeRange(const MediaTime &start, const MediaTime &end);

    // Packet mode: the next video or audio packet in the range, in file order; its stream is
    // told by `packet->stream_index` (compare with videoStream()/audioStream() indexes).
    // False at the end or on a read error (a short file simply ends early).
    bool readPacket(AVPacket *packet);
    // Packet mode: the next audio packet only (video skipped), for reading a slice's audio
    // after its pictures. Positions itself at the range start on its first call.
    bool readAudioPacket(AVPacket *packet);

    // Decode mode: the next decoded video frame presented in the range, owned by the reader
    // and valid until the next call; its `pts` is in the video stream's time base. Null at
    // the end or on a failure.
    const AVFrame *nextVideoFrame();

    // Bounds the reading from now on (MediaInput::limitWork): once the budget has passed or
    // `*cancel` is raised, readPacket, readAudioPacket and nextVideoFrame end (polled each packet
    // and frame) and errorString() says why. extendWork moves the bound by time spent waiting.
    void limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel = nullptr);
    void extendWork(std::chrono::steady_clock::duration by);
    bool expired() const;

    QString errorString() const { return m_error; }

  private:
    MediaReader() = default;
    bool inRange(int64_t pts, const AVStream *stream) const;
    bool openDecoder(int threads);
    bool stop(); // true (and the reason kept) once the work bound has passed

    Mode m_mode = Mode::Packets;
    std::unique_ptr<MediaInput> m_input;
    AVStream *m_video = nullptr;
    AVStream *m_audio = nullptr;
    ffmpeg::CodecPtr m_decoder;
    ffmpeg::FramePtr m_frame;
    ffmpeg::PacketPtr m_packet;
    MediaTime m_start = MediaTime::zero();
    MediaTime m_end = MediaTime::positiveInfinity();
    bool m_decoderDrained = false;
    bool m_audioRewound = false;
    QString m_error;
};
