#include "ui/timeline/TimelineLaneRows.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

enum class BasicLaneKind { voice, sfx, music };

void drawLaneWaveform(QPainter &p, const std::vector<float> &columns, double x0, double midY, double halfH,
                      const QColor &color)
{
    QPainterPath path;
    for (size_t i = 0; i < columns.size(); ++i) {
        const double a = std::clamp(double(columns[i]), 0.0, 1.0) * halfH;
        if (a <= 0.01)
            continue;
        const double x = x0 + double(i) + 0.5;
        path.moveTo(x, midY - a);
        path.lineTo(x, midY + a);
    }
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The clip lanes and the music lane as blocks with their waveforms. Editing gestures are not
// handled here: a press only opens the audio mix panel while it is closed.
class BasicAudioLaneRow : public TimelineLaneRow
{
  public:
    explicit BasicAudioLaneRow(BasicLaneKind kind) : m_kind(kind) {}

    int height(const TimelineInputs &in) const override
    {
        switch (m_kind) {
        case BasicLaneKind::voice:
            return in.voiceSegments.empty() ? 0 : 32;
        case BasicLaneKind::sfx:
            return in.sfxSegments.empty() ? 0 : 32;
        case BasicLaneKind::music:
            return in.musicURL ? 40 : 0;
        }
        return 0;
    }

    void paint(QPainter &p, const TimelineLaneContext &c, const QRectF &r) override
    {
        const QColor color = m_kind == BasicLaneKind::voice ? QColor(100, 210, 255)
                             : m_kind == BasicLaneKind::sfx ? QColor(255, 159, 10)
                                                            : QColor(191, 90, 242);
        p.fillRect(r, QColor(30, 30, 32));
        const double W = r.width();
        auto drawClip = [&](double start, double length, const AudioWaveformData *wave, double playFrom) {
            const double x0 = c.mapping.xPosition(start, W), x1 = c.mapping.xPosition(start + length, W);
            if (x1 - x0 < 0.5)
                return;
            const QRectF block(r.left() + x0, r.top() + 2, x1 - x0, r.height() - 4);
            p.setPen(QPen(QColor(color.red(), color.green(), color.blue(), 170), 1));
            p.setBrush(QColor(color.red(), color.green(), color.blue(), 45));
            p.drawRoundedRect(block, 4, 4);
            if (!wave)
                return;
            const auto columns =
                timelineWaveformColumns(*wave, x0, x1, [&](double x) -> std::optional<double> {
                    const double t = c.mapping.secondsAtX(x, W);
                    if (t < start || t > start + length)
                        return std::nullopt;
                    return t - start + playFrom;
                });
            drawLaneWaveform(p, columns, r.left() + std::floor(x0), block.center().y(),
                             block.height() / 2 - 2, QColor(color.red(), color.green(), color.blue(), 200));
        };
        if (m_kind == BasicLaneKind::music) {
            if (!c.inputs.musicWaveform)
                return;
            const AudioWaveformData &wave = *c.inputs.musicWaveform;
            double length = wave.duration;
            for (double cut : {c.inputs.musicLeadIn, c.inputs.musicTrimFront, c.inputs.musicTrimEnd})
                if (cut >= 0)
                    length -= cut;
            drawClip(c.inputs.musicStartOffset, std::max(length, 0.0), &wave,
                     std::max(c.inputs.musicLeadIn, 0.0) + std::max(c.inputs.musicTrimFront, 0.0));
            return;
        }
        const auto &segments = m_kind == BasicLaneKind::voice ? c.inputs.voiceSegments : c.inputs.sfxSegments;
        const auto &waves = m_kind == BasicLaneKind::voice ? c.inputs.voiceWaveforms : c.inputs.sfxWaveforms;
        for (const AudioSegment &s : segments) {
            const auto it = waves.find(s.id);
            double length = s.duration;
            if (length <= 0 && it != waves.end())
                length = std::max(it->second.duration - s.playFrom, 0.0);
            drawClip(s.startOffset, std::max(length, 0.0), it != waves.end() ? &it->second : nullptr,
                     s.playFrom);
        }
    }

    bool press(const TimelineLanePointer &, const TimelineLaneContext &c) override
    {
        timelineAudioEditGate(c);
        return false;
    }

  private:
    BasicLaneKind m_kind;
};

} // namespace

std::vector<std::unique_ptr<TimelineLaneRow>> makeTimelineLaneRows()
{
    std::vector<std::unique_ptr<TimelineLaneRow>> rows;
    rows.push_back(std::make_unique<BasicAudioLaneRow>(BasicLaneKind::voice));
    rows.push_back(std::make_unique<BasicAudioLaneRow>(BasicLaneKind::sfx));
    rows.push_back(std::make_unique<BasicAudioLaneRow>(BasicLaneKind::music));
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
