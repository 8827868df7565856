#pragma once

#include "platform/audio/AudioStreamDecoder.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

// Reads the first audio stream of an outside file from its start to its end as interleaved
// float32 PCM at a chosen rate and channel count (the file's own when 0 is asked). The file is
// opened through MediaInput: regular files only, the audio demuxer whitelist.
//
// Unlike a player's decoder it tells the end of the file from a failure: read() returns -1 on
// any read or decode error part-way, so callers never mistake a broken file for a short one.
// Worker threads only (it reads the file); one thread at a time.
class AudioPcmReader
{
  public:
    struct SourceFormat {
        int sampleRate = 0; // 0: the stream does not say
        int channels = 0;   // 0: the stream does not say
    };

    // Reads the header and the stream information only. Null with a short reason on failure;
    // *noAudio is set when the file opened but holds no audio stream, *unsupported when its
    // sample rate lies outside what the engine plays (AudioResampler::acceptsSourceRate). A file
    // that holds well less than its header states is refused here with
    // AudioLengthCheck::cutShortText().
    static std::unique_ptr<AudioPcmReader> open(const QString &path, QString *error = nullptr,
                                                bool *noAudio = nullptr, bool *unsupported = nullptr);
    ~AudioPcmReader();
    AudioPcmReader(const AudioPcmReader &) = delete;
    AudioPcmReader &operator=(const AudioPcmReader &) = delete;

    SourceFormat sourceFormat() const { return {m_decoder->streamRate(), m_decoder->streamChannels()}; }
    // The file's length in seconds (stream, else container); 0 when neither says.
    double duration() const { return m_decoder->duration(); }

    // Chooses the output; call once before the first read. 0 keeps the source's value.
    bool setOutput(int sampleRate, int channels);
    int outputRate() const { return m_decoder->outputRate(); }
    int outputChannels() const { return m_decoder->outputChannels(); }

    // Reads up to maxFrames frames into out (maxFrames × channels floats). Returns the frames
    // read, 0 at the end of the stream, -1 on a read or decode error (also after frames were
    // delivered by earlier calls).
    int read(float *out, int maxFrames);
    // Positions the reading so the next read starts at `seconds` into the file (clamped at 0),
    // sample exact: what the demuxer's coarser seek delivers before it is dropped. False when
    // the reader has failed or the output cannot be set up again.
    bool seek(double seconds);
    // Packets handed to the decoder so far: the work done, whatever the clock says.
    int64_t packetsDecoded() const { return m_decoder->packetsDecoded(); }
    // Bounds the reading from now on (MediaInput::limitWork): past the budget, or once `*cancel`
    // is raised, read() returns -1 and timedOut() tells why.
    void limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel = nullptr);
    bool timedOut() const;
    // After a -1: the stream ended well before the length its header states (a file cut short),
    // rather than failing to decode.
    bool endedEarly() const { return m_endedEarly; }

  private:
    explicit AudioPcmReader(std::unique_ptr<AudioStreamDecoder> decoder) : m_decoder(std::move(decoder)) {}
    bool endsEarly() const;

    std::unique_ptr<AudioStreamDecoder> m_decoder; // a refused packet is a failed read
    int64_t m_framesOut = 0;                       // from the file's start: what the length check measures
    bool m_failed = false;
    bool m_endedEarly = false;
};
