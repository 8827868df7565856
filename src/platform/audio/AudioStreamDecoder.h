#pragma once

#include "platform/media/FFmpegPtr.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class AudioResampler;
class MediaInput;

// The one decode loop of the audio readers: opens the first audio stream of an outside file
// (through MediaInput: regular files only, the audio demuxer whitelist) and turns its packets into
// interleaved float32 frames at a chosen rate and channel count. Seeks are sample exact: what the
// demuxer's coarser seek delivers before the asked position is dropped.
//
// The readers differ in what a packet the decoder refuses means (Damage), in whether a file cut
// short is opened at all (Length) and in what they make of a failed read. Worker threads only (it
// reads the file); one thread at a time.
class AudioStreamDecoder
{
  public:
    // A packet the decoder refuses as invalid data: skipped (a player carries on past damage),
    // or a failed read (a reader that must tell a broken file from a whole one).
    enum class Damage { skipped, fatal };
    // A file that holds well less than its header states (AudioLengthCheck): refused at the
    // open, or read for what it holds.
    enum class Length { whole, asItIs };
    // Why open() returned null.
    struct Refusal {
        QString reason;
        bool noAudio = false;         // the file opened but holds no audio stream
        bool unsupportedRate = false; // outside AudioResampler::acceptsSourceRate
    };

    static std::unique_ptr<AudioStreamDecoder> open(const QString &path, Damage damage, Length length,
                                                    Refusal *refusal = nullptr);
    ~AudioStreamDecoder();
    AudioStreamDecoder(const AudioStreamDecoder &) = delete;
    AudioStreamDecoder &operator=(const AudioStreamDecoder &) = delete;

    MediaInput &input() const { return *m_input; }
    // What the stream's header states; 0 where it does not say.
    int streamRate() const { return m_streamRate; }
    int streamChannels() const { return m_streamChannels; }
    // The file's length in seconds (stream, else container); 0 when neither says.
    double duration() const { return m_duration; }
    // False when the length is only guessed from the bit rate.
    bool durationKnown() const { return m_durationKnown; }

    // Sets up the conversion for what follows; 0 keeps the decoder's own rate or channel count.
    // Frames already converted stay as they are. False when libswresample refuses.
    bool setOutput(int rate, int channels);
    int outputRate() const { return m_outRate; }
    int outputChannels() const { return m_outChannels; }

    // Positions the decoding so the next read starts at `seconds` into the file (clamped at 0).
    // Returns the position sought, nothing when the output cannot be set up again.
    std::optional<double> seek(double seconds);

    // Reads up to maxFrames frames into out (maxFrames × outputChannels() floats); returns the
    // frames read, fewer than asked at the end of the stream. *failed is set when a read or
    // decode error (or the input's work limit) stopped it; the frames before it are in `out`.
    int read(float *out, int maxFrames, bool *failed);
    // Packets handed to the decoder so far: the work done, whatever the clock says.
    int64_t packetsDecoded() const { return m_packetsDecoded; }

  private:
    AudioStreamDecoder() = default;
    int decodeMore(); // 1 produced, 0 end, -1 error
    void dropBeforeSeekTarget(size_t before, double pts);

    std::unique_ptr<MediaInput> m_input;
    ffmpeg::CodecPtr m_codec;
    ffmpeg::FramePtr m_frame;
    ffmpeg::PacketPtr m_packet;
    std::unique_ptr<AudioResampler> m_resampler;
    Damage m_damage = Damage::fatal;
    int m_stream = -1;
    int m_streamRate = 0;
    int m_streamChannels = 0;
    double m_duration = 0;
    bool m_durationKnown = false;
    double m_timeBase = 0;
    int m_outRate = 0;
    int m_outChannels = 0;
    double m_seekTarget = -1; // file seconds still to reach after a seek; < 0 none
    bool m_inputEnded = false;
    bool m_flushed = false;
    int64_t m_packetsDecoded = 0;
    std::vector<float> m_pending; // interleaved converted frames not yet read
    size_t m_pendingRead = 0;
};
