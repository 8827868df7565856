/*
 * Maps error codes to user text, picks the encoder-compatible working format, and streams a source
 * through AudioPcmReader, one constant gain and AudioFileWriter in 4096-frame blocks.
 * writeNormalizedAudio opens the reader first and sets its output to the working format. Only then
 * does it create the writer on the caller's descriptor. Every later failure still calls finish()
 * on the writer.
 */
#include "platform/audio/LoudnessNormalizer.h"

#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/AudioPcmReader.h"

#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace LoudnessNormalizer
{

QString describe(Error error)
{
    switch (error) {
    case Error::none:
        return {};
    case Error::noAudioTrack:
        return QStringLiteral("No audio track.");
    case Error::cannotRead:
        return QStringLiteral("Cannot read that audio.");
    case Error::cannotEncode:
        return QStringLiteral("Cannot encode that audio.");
    case Error::encodeFailed:
        return QStringLiteral("Encode failed.");
    case Error::unsupportedFormat:
        return QStringLiteral("Unsupported audio format.");
    }
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("Encode failed.");
}

WorkingFormat workingFormat(int sourceRate, int sourceChannels)
{
    static constexpr int kListed[] = {8000,  11025, 12000, 16000, 22050, 24000,
                                      32000, 44100, 48000, 64000, 88200, 96000};
    WorkingFormat f;
    const int rate = sourceRate > 0 ? sourceRate : 44100;
    f.sampleRate = 48000;
    // Example: a source at 44101 Hz matches 44100 and is written at 44100; 47000 matches nothing
    // and becomes 48000; 0 is treated as 44100.
    for (int listed : kListed) {
        // The encoder takes only its exact rates; a rate within 1 Hz is written at that rate
        // (the difference is far below what anyone hears).
        if (std::abs(rate - listed) <= 1) {
            f.sampleRate = listed;
            break;
        }
    }
    // Example: 6 channels become 2, and 0 becomes 1.
    f.channels = sourceChannels <= 0 ? 1 : std::min(sourceChannels, 2);
    return f;
}

Error writeNormalizedAudio(const QString &source, int destinationFd, float gain,
                           const std::atomic<bool> *cancel)
{
    bool noAudio = false;
    bool unsupported = false;
    std::unique_ptr<AudioPcmReader> reader = AudioPcmReader::open(source, nullptr, &noAudio, &unsupported);
    if (!reader) {
        ::close(destinationFd);
        // An unsupported rate is reported ahead of a missing track.
        if (unsupported)
            return Error::unsupportedFormat;
        return noAudio ? Error::noAudioTrack : Error::cannotRead;
    }
    const WorkingFormat wf =
        workingFormat(reader->sourceFormat().sampleRate, reader->sourceFormat().channels);
    if (!reader->setOutput(wf.sampleRate, wf.channels)) {
        ::close(destinationFd);
        return Error::unsupportedFormat;
    }
    AudioFileWriter::Settings settings;
    settings.sampleRate = wf.sampleRate;
    settings.channels = wf.channels;
    settings.bitRate = 128000;
    std::unique_ptr<AudioFileWriter> writer = AudioFileWriter::create(destinationFd, settings);
    if (!writer)
        return Error::cannotEncode;
    constexpr int kBlock = 4096;
    std::vector<float> buffer(size_t(kBlock) * size_t(wf.channels));
    // A non-finite gain such as NaN or infinity leaves the samples unchanged.
    const float g = std::isfinite(gain) ? gain : 1.0f;
    while (true) {
        // Checked once per block, so a cancel takes effect within 4096 frames.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            writer->finish();
            return Error::encodeFailed;
        }
        const int n = reader->read(buffer.data(), kBlock);
        // A negative count is a failure part-way: what was written is finished, but the result is
        // reported as unreadable.
        if (n < 0) {
            writer->finish();
            return Error::cannotRead;
        }
        // Zero frames marks the end of the source.
        if (n == 0)
            break;
        const size_t count = size_t(n) * size_t(wf.channels);
        for (size_t i = 0; i < count; ++i)
            buffer[i] *= g;
        if (!writer->write(buffer.data(), n)) {
            writer->finish();
            return Error::encodeFailed;
        }
    }
    return writer->finish() ? Error::none : Error::encodeFailed;
}

} // namespace LoudnessNormalizer
