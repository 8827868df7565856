/*
 * Reports on one audio file, for the waveform and loudness subcommands. Both take exactly one path
 * and extract its summary with WaveformExtractor at its standard bucket length. Waveform then
 * lists the peak and RMS of each bucket. Loudness measures the whole file as a single segment and
 * reports its loudness, its peak and the gain that normalising it would apply.
 */
#include "Inspect.h"

#include "viewer/AudioLevels.h"
#include "viewer/WaveformExtractor.h"

#include <QFileInfo>

#include <cmath>

namespace
{
// Like inspect::number, but it gives an OrderedJson, so the printed keys keep the order they are
// set in.
OrderedJson num(double v)
{
    return std::isfinite(v) ? OrderedJson(v) : OrderedJson(nullptr);
}

// A wrong argument count turns the usage text into the error. The path is made absolute before it
// is extracted. A failed extraction that left no message gets a generic one, so fail always has
// text to print.
std::optional<AudioWaveformData> summary(const QStringList &args, const char *usage, QString *error)
{
    if (args.size() != 1) {
        *error = QString::fromLatin1(usage);
        return std::nullopt;
    }
    std::optional<AudioWaveformData> w = WaveformExtractor::extract(
        QFileInfo(args.first()).absoluteFilePath(), WaveformExtractor::kBucketMs, nullptr, error);
    if (!w && error->isEmpty())
        *error = QStringLiteral("Cannot read that audio.");
    return w;
}
} // namespace

int inspectWaveform(const QStringList &args)
{
    QString error;
    const std::optional<AudioWaveformData> w = summary(args, "usage: vp-inspect waveform FILE", &error);
    if (!w)
        return inspect::fail(error);
    OrderedJson out = OrderedJson::object();
    out["duration"] = num(w->duration);
    out["bucketSeconds"] = num(w->bucketSeconds);
    out["leadingSilence"] = num(w->leadingSilence);
    OrderedJson peaks = OrderedJson::array();
    OrderedJson rms = OrderedJson::array();
    // Peaks and RMS are read at the same index, so the loop relies on rms being at least as long
    // as peaks.
    for (size_t k = 0; k < w->peaks.size(); ++k) {
        peaks.push_back(double(w->peaks[k]));
        rms.push_back(double(w->rms[k]));
    }
    out["peaks"] = std::move(peaks);
    out["rms"] = std::move(rms);
    return inspect::print(out);
}

int inspectLoudness(const QStringList &args)
{
    QString error;
    const std::optional<AudioWaveformData> w = summary(args, "usage: vp-inspect loudness FILE", &error);
    if (!w)
        return inspect::fail(error);
    // The whole file as one voice segment, normalised to the panel's target.
    const std::optional<AudioLevels::Level> level = AudioLevels::segmentLevel(*w, 0, w->duration);
    // No level means the segment gave nothing to measure, and the run fails rather than printing
    // nulls.
    if (!level)
        return inspect::fail(QStringLiteral("That recording is too quiet to measure."));
    const std::optional<double> gain = AudioLevels::normalizationGain(*level);
    OrderedJson out = OrderedJson::object();
    out["loudnessDB"] = num(level->loudnessDB);
    out["peakDB"] = num(level->peakDB);
    // Null when normalisation yields no gain for this level; otherwise it is the gain as it would
    // be applied.
    out["gain"] = gain ? num(AudioLevels::appliedGain(*gain)) : OrderedJson(nullptr);
    return inspect::print(out);
}
