#include "viewer/WaveformExtractor.h"

#include "platform/MediaInput.h"
#include "platform/audio/AudioPcmReader.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace WaveformExtractor
{

int bucketCount(double duration, double bucketSeconds)
{
    if (!(duration > 0) || !(bucketSeconds > 0))
        return 1;
    const double n = std::ceil(duration / bucketSeconds - 1e-9);
    return int(std::clamp(n, 1.0, double(kMaxBuckets)));
}

int bucketOf(int64_t frame, double bucketSeconds, int count)
{
    const double k = std::trunc(double(frame) * (1.0 / (bucketSeconds * kRate)));
    if (!(k > 0))
        return 0;
    return k >= double(count - 1) ? count - 1 : int(k);
}

double leadingSilence(const std::vector<float> &peaks, double bucketSeconds)
{
    size_t k = 0;
    while (k < peaks.size() && peaks[k] < kSoundThreshold)
        ++k;
    const double seconds = bucketSeconds * double(k);
    if (seconds < 0.5)
        return 0;
    return std::min(seconds, 10.0);
}

QString standardizedPath(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

std::optional<AudioWaveformData> extract(const QString &path, double bucketMs,
                                         const std::atomic<bool> *cancel, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<AudioWaveformData> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString why;
    std::unique_ptr<AudioPcmReader> reader = AudioPcmReader::open(path, &why);
    if (!reader)
        return fail(why.isEmpty() ? QStringLiteral("Cannot read that audio.") : why);
    const double duration = reader->duration();
    if (!std::isfinite(duration) || duration <= 0 || !(bucketMs > 0))
        return fail(QStringLiteral("The audio states no length."));
    if (!reader->setOutput(kRate, 0))
        return fail(QStringLiteral("Cannot decode that audio."));
    // Decoding runs far faster than playing: a file that takes longer than a minute plus a
    // quarter of its length (ten minutes at most) is not worth waiting for.
    reader->limitWork(std::chrono::milliseconds(60000 + std::llround(std::min(duration, 2160.0) * 250)),
                      cancel);
    const int channels = reader->outputChannels();
    const double b = bucketMs / 1000.0;
    const int n = bucketCount(duration, b);
    std::vector<float> peaks(size_t(n), 0.0f);
    // Sums and counts in double: the last bucket of a long file takes millions of samples,
    // more than a float counts exactly.
    std::vector<double> sums(size_t(n), 0.0);
    std::vector<double> counts(size_t(n), 0.0);

    // Samples past the stated length (with a margin for a length rounded by the container)
    // would all land in the last bucket: they are not read at all.
    const double lastFrame = (duration + std::max(1.0, 0.05 * duration)) * kRate;
    constexpr int kBlock = 4096;
    std::vector<float> buffer(size_t(kBlock) * size_t(channels));
    int64_t frame = 0;
    while (double(frame) < lastFrame) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        const int got = reader->read(buffer.data(), kBlock);
        if (got < 0 && cancel && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        if (got < 0 && reader->timedOut())
            return fail(MediaInput::timedOutText());
        if (got < 0)
            return fail(reader->endedEarly()
                            ? QStringLiteral("The audio ends before its stated length: the file is "
                                             "cut short or damaged.")
                            : QStringLiteral("Cannot read that audio: the stream breaks off."));
        if (got == 0)
            break;
        for (int f = 0; f < got; ++f, ++frame) {
            const size_t k = size_t(bucketOf(frame, b, n));
            const float *s = buffer.data() + size_t(f) * size_t(channels);
            for (int c = 0; c < channels; ++c) {
                const float v = s[c];
                const float a = std::fabs(v);
                if (a > peaks[k])
                    peaks[k] = a;
                sums[k] += double(v) * double(v);
                counts[k] += 1.0;
            }
        }
    }
    AudioWaveformData w;
    w.urlPath = standardizedPath(path);
    w.duration = duration;
    w.bucketSeconds = b;
    w.rms.resize(size_t(n), 0.0f);
    for (size_t k = 0; k < size_t(n); ++k)
        w.rms[k] = counts[k] > 0 ? float(std::sqrt(sums[k] / counts[k])) : 0.0f;
    w.leadingSilence = leadingSilence(peaks, b);
    w.peaks = std::move(peaks);
    return w;
}

} // namespace WaveformExtractor
