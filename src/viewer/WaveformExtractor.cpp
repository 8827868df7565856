#include "viewer/WaveformExtractor.h"

#include "platform/MediaInput.h"
#include "platform/audio/AudioLengthCheck.h"
#include "platform/audio/AudioPcmReader.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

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
    return std::min(seconds, kMaxLeadIn);
}

QString standardizedPath(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

namespace
{
// A file whose remainder past the buckets' span is longer than this has it sampled.
constexpr double kFullTailSeconds = 60;
constexpr int kTailWindows = 120;
constexpr double kTailWindowSeconds = 0.25;

// The extraction, reading the file in full up to `headSeconds` (the buckets' span at most) and
// sampling a long remainder.
std::optional<AudioWaveformData> summarise(const QString &path, double bucketMs,
                                           const std::atomic<bool> *cancel, QString *error,
                                           int64_t *packetsDecoded, double headSeconds)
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
    struct Count {
        const AudioPcmReader &reader;
        int64_t *out;
        ~Count()
        {
            if (out)
                *out = reader.packetsDecoded();
        }
    } count{*reader, packetsDecoded};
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
    const double statedEnd = duration + std::max(1.0, 0.05 * duration);
    // Every bucket but the last takes its own span; the last takes all that follows. Past the
    // buckets' span a long remainder is sampled, not decoded whole: a six-hour file costs
    // little more than one as long as the buckets.
    const double span = double(n) * b;
    const bool sampleTail = duration - span > kFullTailSeconds;
    const double fullEnd = std::min({statedEnd, sampleTail ? span : statedEnd, headSeconds});
    constexpr int kBlock = 4096;
    std::vector<float> buffer(size_t(kBlock) * size_t(channels));

    // Reads frames from `frame` on (file frames at kRate) until `endFrame` or the file's end into
    // the buckets; false with the failure set when the reading failed or was cancelled.
    bool cancelled = false;
    QString failure;
    auto readSpan = [&](int64_t frame, double endFrame) {
        while (double(frame) < endFrame) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
            const int want = int(std::clamp(endFrame - double(frame), 1.0, double(kBlock)));
            const int got = reader->read(buffer.data(), want);
            if (got < 0 && cancel && cancel->load(std::memory_order_relaxed)) {
                cancelled = true;
                return false;
            }
            if (got < 0) {
                failure = reader->timedOut() ? MediaInput::timedOutText()
                          : reader->endedEarly()
                              ? AudioLengthCheck::cutShortText()
                              : QStringLiteral("Cannot read that audio: the stream breaks off.");
                return false;
            }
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
        return true;
    };
    bool read = readSpan(0, std::ceil(fullEnd * kRate));
    if (read && sampleTail && headSeconds >= statedEnd) {
        // Short windows spread evenly over the remainder, each found by seeking.
        const double step = (duration - span) / kTailWindows;
        for (int i = 0; read && i < kTailWindows; ++i) {
            const double at = span + (double(i) + 0.5) * step - kTailWindowSeconds / 2;
            const int64_t frame = int64_t(std::llround(at * kRate));
            if (!reader->seek(at))
                break;
            read = readSpan(frame, double(frame) + kTailWindowSeconds * kRate);
        }
    }
    if (cancelled)
        return std::nullopt;
    if (!read)
        return fail(failure);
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
} // namespace

std::optional<AudioWaveformData> extract(const QString &path, double bucketMs,
                                         const std::atomic<bool> *cancel, QString *error,
                                         int64_t *packetsDecoded)
{
    return summarise(path, bucketMs, cancel, error, packetsDecoded, std::numeric_limits<double>::infinity());
}

std::optional<double> leadingSilenceOf(const QString &path, const std::atomic<bool> *cancel,
                                       int64_t *packetsDecoded)
{
    // leadingSilence() looks no further than kMaxLeadIn: the buckets up to there are all it needs.
    const double b = kBucketMs / 1000.0;
    const auto w = summarise(path, kBucketMs, cancel, nullptr, packetsDecoded, kMaxLeadIn + b);
    if (!w)
        return std::nullopt;
    return w->leadingSilence;
}

} // namespace WaveformExtractor
