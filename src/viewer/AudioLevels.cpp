/*
 * Measures how loud the stretch of a file a segment plays is, using its waveform buckets, and
 * derives the gain that normalises it. segmentLevel gives the RMS loudness and peak in dB.
 * normalizationGain turns that Level into a linear gain towards a target, held under a -1 dBFS
 * peak ceiling, and appliedGain and appliedGainDB clamp it to what is written. levelKey builds the
 * cache key, so a changed range or file changes the key.
 */
#include "viewer/AudioLevels.h"

#include <algorithm>
#include <cmath>

namespace AudioLevels
{

double toDB(double linear)
{
    // Zero, negative, NaN and anything at or below 1e-7 give -140 dB instead of -infinity.
    if (!(linear > kSilenceFloor))
        return kFloorDB;
    return std::max(20.0 * std::log10(linear), kFloorDB);
}

std::optional<Level> segmentLevel(const AudioWaveformData &w, double playFrom, double duration)
{
    // The peak and rms arrays must be non-empty and parallel, and the bucket length positive.
    if (w.rms.empty() || w.peaks.size() != w.rms.size() || !(w.bucketSeconds > 0))
        return std::nullopt;
    if (!std::isfinite(playFrom) || !std::isfinite(duration))
        return std::nullopt;
    const double start = std::max(playFrom, 0.0);
    // A range shorter than 0.01 s is widened so it reaches at least one bucket; the end is cut at
    // the file's length.
    const double end = std::min(start + std::max(duration, 0.01), w.duration);
    const double firstD = std::floor(start / w.bucketSeconds);
    // Indexes stay in double until the range test below, so no out-of-range value is cast to
    // size_t. Example: with 0.05 s buckets, range 1.0 to 1.5 spans buckets 20 through 30
    // inclusive.
    const double lastD = std::min(double(w.rms.size() - 1), std::floor(end / w.bucketSeconds));
    // A start past the file's end leaves lastD below firstD, so nothing is measured.
    if (!(lastD >= std::max(firstD, 0.0)))
        return std::nullopt;
    const size_t first = size_t(std::max(firstD, 0.0));
    const size_t last = size_t(lastD);
    double sum = 0;
    double peak = 0;
    size_t count = 0;
    for (size_t k = first; k <= last; ++k) {
        const double r = w.rms[k];
        const double p = w.peaks[k];
        // Silent buckets are skipped so leading or trailing silence does not pull the loudness
        // down.
        if (r <= 0 && p <= 0)
            continue;
        sum += r * r;
        peak = std::max(peak, p);
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    // The RMS of the bucket RMS values gives each sounding bucket equal weight.
    return Level{toDB(std::sqrt(sum / double(count))), toDB(peak)};
}

QString levelKey(const AudioSegment &s)
{
    // 17 significant digits keep distinct doubles distinct in the key.
    auto num = [](double v) { return QString::number(v, 'g', 17); };
    return s.id.toString(QUuid::WithoutBraces) + QLatin1Char('|') + num(s.playFrom) + QLatin1Char('|') +
           num(s.duration) + QLatin1Char('|') + s.relativePath;
}

std::optional<double> normalizationGain(const Level &level, double targetDBFS)
{
    if (!std::isfinite(level.loudnessDB) || level.loudnessDB <= kTooQuietDB)
        return std::nullopt;
    const double wanted = std::pow(10.0, targetDBFS / 20.0) / std::pow(10.0, level.loudnessDB / 20.0);
    // Divide by the peak whatever its size: a file with overs (peak above full scale) must come
    // down to the ceiling too, not stop at it.
    const double peak = std::pow(10.0, level.peakDB / 20.0);
    // Example: loudness -20 with target -14 wants about ×1.995, but a peak of 0.6 allows only
    // 0.891 / 0.6 ≈ 1.49, so the gain is 1.49.
    const double ceiling = peak > 0 ? kPeakCeiling / peak : kPeakCeiling;
    const double gain = std::min(wanted, ceiling);
    if (!std::isfinite(gain) || gain <= 0)
        return std::nullopt;
    return gain;
}

double appliedGain(double gain)
{
    // NaN and anything at or below 0.02 become 0.02.
    if (!(gain > kMinGain))
        return kMinGain;
    return std::min(gain, kMaxGain);
}

double appliedGainDB(double gain)
{
    // The applied range makes this about -34 dB to +26 dB.
    return 20.0 * std::log10(appliedGain(gain));
}

} // namespace AudioLevels
