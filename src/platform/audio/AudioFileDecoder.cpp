/*
 * Wraps a stream decoder so callers get interleaved stereo float frames at a chosen rate, with
 * damaged packets skipped and failures reported as a refusal text at open or as -1 from read.
 */
#include "platform/audio/AudioFileDecoder.h"

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const QString &path, int outputRate, QString *error,
                                                         Length length)
{
    AudioStreamDecoder::Refusal refusal;
    std::unique_ptr<AudioStreamDecoder> decoder =
        AudioStreamDecoder::open(path, AudioStreamDecoder::Damage::skipped, length, &refusal);
    // A non-positive rate falls back to 48000, and the output is always two channels.
    if (decoder && !decoder->setOutput(outputRate > 0 ? outputRate : 48000, 2)) {
        refusal.reason = QStringLiteral("Cannot decode that audio.");
        decoder.reset();
    }
    if (!decoder) {
        if (error)
            *error = refusal.reason;
        return nullptr;
    }
    return std::unique_ptr<AudioFileDecoder>(new AudioFileDecoder(std::move(decoder)));
}

AudioFileDecoder::~AudioFileDecoder() = default;

void AudioFileDecoder::setOutputRate(int rate)
{
    if (rate > 0 && rate != m_decoder->outputRate())
        m_decoder->setOutput(rate, 2);
}

bool AudioFileDecoder::seek(double seconds)
{
    return m_decoder->seek(seconds).has_value();
}

int AudioFileDecoder::read(float *out, int maxFrames)
{
    bool failed = false;
    const int frames = m_decoder->read(out, maxFrames, &failed);
    // A read that failed but still produced frames returns them, so only an empty failed read
    // reports -1.
    return failed && frames == 0 ? -1 : frames;
}
