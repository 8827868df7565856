#include "platform/audio/AudioPcmReader.h"

#include "platform/MediaInput.h"
#include "platform/audio/AudioLengthCheck.h"

#include <cmath>

std::unique_ptr<AudioPcmReader> AudioPcmReader::open(const QString &path, QString *error, bool *noAudio,
                                                     bool *unsupported)
{
    AudioStreamDecoder::Refusal refusal;
    std::unique_ptr<AudioStreamDecoder> decoder = AudioStreamDecoder::open(
        path, AudioStreamDecoder::Damage::fatal, AudioStreamDecoder::Length::whole, &refusal);
    if (noAudio)
        *noAudio = refusal.noAudio;
    if (unsupported)
        *unsupported = refusal.unsupportedRate;
    if (!decoder) {
        if (error)
            *error = refusal.reason;
        return nullptr;
    }
    return std::unique_ptr<AudioPcmReader>(new AudioPcmReader(std::move(decoder)));
}

AudioPcmReader::~AudioPcmReader() = default;

bool AudioPcmReader::setOutput(int sampleRate, int channels)
{
    return m_decoder->setOutput(sampleRate, channels);
}

void AudioPcmReader::limitWork(std::chrono::milliseconds budget, const std::atomic<bool> *cancel)
{
    m_decoder->input().limitWork(budget, cancel);
}

bool AudioPcmReader::timedOut() const
{
    return m_decoder->input().expired();
}

int AudioPcmReader::read(float *out, int maxFrames)
{
    if (m_failed)
        return -1;
    bool failed = false;
    const int written = m_decoder->read(out, maxFrames, &failed);
    if (failed) {
        m_failed = true;
        return -1;
    }
    m_framesOut += written;
    if (written == 0 && maxFrames > 0 && endsEarly()) {
        m_failed = true;
        m_endedEarly = true;
        return -1;
    }
    return written;
}

bool AudioPcmReader::seek(double seconds)
{
    if (m_failed)
        return false;
    const std::optional<double> sought = m_decoder->seek(seconds);
    if (!sought) {
        m_failed = true;
        return false;
    }
    // The length check measures from the file's start.
    m_framesOut = int64_t(std::llround(*sought * m_decoder->outputRate()));
    return true;
}

bool AudioPcmReader::endsEarly() const
{
    // A file cut short (a copy stopped half-way, a damaged disk) often just ends: the demuxer
    // reports the end, not an error. Its header still knows the full length, so a stream that
    // stops well before it is a failed read. Lengths guessed from the bit rate prove nothing.
    const double duration = m_decoder->duration();
    const int rate = m_decoder->outputRate();
    if (duration <= 0 || !m_decoder->durationKnown() || rate <= 0)
        return false;
    return AudioLengthCheck::endsEarly(double(m_framesOut) / rate, duration);
}
