#pragma once

#include "platform/audio/AudioStreamDecoder.h"

#include <QString>

#include <cstdint>
#include <memory>

// Decodes the first audio stream of an outside file into interleaved float32 stereo at a chosen
// output rate. Seeks are sample exact: the samples before the asked position are dropped after
// the demuxer's (coarser) seek. A packet the decoder refuses is skipped, as a player carries on
// past damage. Worker threads only: it reads the file.
class AudioFileDecoder
{
  public:
    // What a file cut short (it holds well less than its header states, AudioLengthCheck)
    // gets: refused at the open with the reason, as every reader of outside audio refuses it,
    // or read for what it holds (a camera's own sound, whose minute may have been cut off).
    using Length = AudioStreamDecoder::Length;
    static std::unique_ptr<AudioFileDecoder> open(const QString &path, int outputRate,
                                                  QString *error = nullptr, Length length = Length::whole);
    ~AudioFileDecoder();

    // The file's length in seconds, 0 when the container does not say.
    double duration() const { return m_decoder->duration(); }
    int outputRate() const { return m_decoder->outputRate(); }

    // Changes the output rate; takes effect from the next seek. A rate other than the engine's
    // plays the file faster or slower (varispeed).
    void setOutputRate(int rate);

    // Positions the decoder so the next read starts at `seconds` into the file (clamped at 0).
    bool seek(double seconds);

    // Reads up to maxFrames stereo frames into out. Returns the frames read, 0 at the end of the
    // file, -1 on a read or decode error.
    int read(float *out, int maxFrames);
    // Packets handed to the decoder so far: the work done, whatever the clock says.
    int64_t packetsDecoded() const { return m_decoder->packetsDecoded(); }

  private:
    explicit AudioFileDecoder(std::unique_ptr<AudioStreamDecoder> decoder) : m_decoder(std::move(decoder)) {}

    std::unique_ptr<AudioStreamDecoder> m_decoder;
};
