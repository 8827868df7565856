#pragma once

#include "platform/media/FFmpegPtr.h"
#include "viewer/export/ExportSoundtrack.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct AVCodecParameters;
struct AVPacket;
class AacEncoder;
class MediaWriter;

// The audio track of an event export that carries the soundtrack: renders it (ExportSoundtrack),
// limits it to -1 dBFS true peak and encodes it as AAC, 48 kHz stereo, on a thread of its own
// beside the video. The encode loop tells it how far the pictures have got (the sound may be made
// up to there), takes the finished packets into the file between pictures, and at the end gives
// the video's exact end: the track is then made exactly that long.
//
// All calls but the worker's own come from one thread (the encode loop's). Destroying it stops
// the worker within one block.
class ExportAudioTrack
{
  public:
    static constexpr double kCeilingDbfs = -1.0;
    static constexpr int64_t kBitRate = 192000;
    static constexpr int kBlock = 4096; // frames rendered at a time

    // Throws std::system_error when its worker could not be started (threadstart).
    static std::unique_ptr<ExportAudioTrack> create(ExportSoundtrack::Settings settings, QString *error);
    ~ExportAudioTrack();
    ExportAudioTrack(const ExportAudioTrack &) = delete;
    ExportAudioTrack &operator=(const ExportAudioTrack &) = delete;

    // The track's description for MediaWriter::addAudioCopy; times are in 1/48000.
    const AVCodecParameters *parameters() const;
    static int timeBaseDen() { return ExportSoundtrack::kRate; }

    // The pictures have reached this output time: the sound up to it may be made.
    void videoReached(double outputSeconds);
    // Appends the packets made so far (never waits).
    void writeReady(MediaWriter &writer);
    // Makes the track exactly `videoEndSeconds` long, waits for it and appends the rest, telling
    // `progress` (from the calling thread) how much of the track is made (0…1) while it waits.
    // False with errorString() when the encoder failed.
    bool finish(double videoEndSeconds, MediaWriter &writer,
                const std::function<void(double)> &progress = {});
    QString errorString() const;
    QStringList unreadable() const;
    // The line of the export's report for audio files left out of the soundtrack; empty for none.
    static QString unreadableReport(const QStringList &names);

  private:
    ExportAudioTrack() = default;
    void work();
    void encodeFrames(const float *frames, int count);

    std::unique_ptr<ExportSoundtrack> m_soundtrack; // the worker's
    std::unique_ptr<AacEncoder> m_encoder;          // the worker's once it runs
    std::unique_ptr<class TruePeakLimiter> m_limiter;
    int64_t m_skip = 0; // limiter output frames still to drop (its delay)

    mutable std::mutex m_mutex; // guards the fields below
    std::condition_variable m_wake;
    int64_t m_allowed = 0; // input frames that may be rendered
    int64_t m_final = -1;  // the exact length once known
    int64_t m_made = 0;    // input frames rendered so far
    bool m_stop = false;
    bool m_finished = false; // the worker has encoded everything
    std::deque<ffmpeg::PacketPtr> m_ready;
    QString m_error;
    QStringList m_unreadable;
    const std::atomic<bool> *m_cancel = nullptr;
    std::thread m_worker; // a thread of its own by design: it encodes the soundtrack for the whole export
};
