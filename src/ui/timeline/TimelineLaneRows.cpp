#include "ui/timeline/TimelineLaneRows.h"

#include "ui/timeline/AudioLaneRow.h"
#include "ui/timeline/MusicLaneRow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

std::vector<std::unique_ptr<TimelineLaneRow>> makeTimelineLaneRows()
{
    std::vector<std::unique_ptr<TimelineLaneRow>> rows;
    rows.push_back(std::make_unique<AudioLaneRow>(AudioLaneRow::Lane::voice));
    rows.push_back(std::make_unique<AudioLaneRow>(AudioLaneRow::Lane::sfx));
    rows.push_back(std::make_unique<MusicLaneRow>());
    return rows;
}

bool timelineAudioEditGate(const TimelineLaneContext &c)
{
    if (c.inputs.audioEditEnabled)
        return true;
    if (c.callbacks.onAudioEditRequest)
        c.callbacks.onAudioEditRequest();
    return false;
}

std::vector<float> timelineWaveformColumns(const AudioWaveformData &waveform, double x0, double x1,
                                           const std::function<std::optional<double>(double x)> &fileTimeAtX)
{
    std::vector<float> out;
    const long first = long(std::floor(x0)), last = long(std::ceil(x1));
    if (last <= first || waveform.peaks.empty() || !(waveform.bucketSeconds > 0))
        return out;
    const long count = long(waveform.peaks.size());
    out.resize(size_t(last - first), 0.0f);
    for (long col = first; col < last; ++col) {
        const auto a = fileTimeAtX(double(col)), b = fileTimeAtX(double(col + 1));
        if (!a && !b)
            continue;
        const double ta = a.value_or(b.value_or(0)), tb = b.value_or(ta);
        long ka = long(std::floor(std::min(ta, tb) / waveform.bucketSeconds));
        long kb = long(std::floor(std::max(ta, tb) / waveform.bucketSeconds));
        ka = std::clamp(ka, 0L, count - 1);
        kb = std::clamp(kb, 0L, count - 1);
        float peak = 0;
        for (long k = ka; k <= kb; ++k)
            peak = std::max(peak, waveform.peaks[size_t(k)]);
        out[size_t(col - first)] = peak;
    }
    return out;
}
