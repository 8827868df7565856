/*
 * Test double for the timeline's audio callbacks. callbacks() returns a TimelineAudioCallbacks in
 * which every handler appends one text line to calls. A test can then compare the whole sequence
 * of reports, gesture begin and end included, against one QStringList. laneSegment and
 * laneWaveform build the segments and peak data that tests feed to lanes, and those tests register
 * each segment's id in ids so its reports show a number.
 */
#pragma once

#include "ui/timeline/TimelineAudioInputs.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cmath>

// Records every call of the timeline's audio callbacks as one line of text, in call order, with
// numbers to 3 decimals: "voiceSegment 1 0.000 3.000 4.000", "musicVolume 0.500", "begin".
// Segment ids are written as their index in `ids` (or "?" for another id).
class AudioLaneRecorder
{
  public:
    // Appended in call order and never cleared here; tests clear it themselves to look at a later
    // stretch.
    QStringList calls;
    // A segment's position in this list is the number its reports show. Fill it before the reports
    // happen, because idText looks ids up when each line is written.
    std::vector<QUuid> ids;
    // Each keyframe list passed to the music handler, kept whole because its text line carries
    // only the count.
    std::vector<std::vector<MusicVolumeKeyframe>> keyframeLists;

    // Every handler captures this, so the recorder must outlive any copy of the returned callbacks
    // and stay at the same address.
    TimelineAudioCallbacks callbacks()
    {
        TimelineAudioCallbacks c;
        c.onAudioEditRequest = [this] { calls << "editRequest"; };
        c.onAudioGestureBegin = [this] { calls << "begin"; };
        c.onAudioGestureEnd = [this] { calls << "end"; };
        c.onVoiceSegmentChange = [this](const QUuid &id, double s, double d, double p) {
            calls << QString("voiceSegment %1 %2 %3 %4").arg(idText(id), n(s), n(d), n(p));
        };
        c.onVoiceVolumeChange = [this](const QUuid &id, double v) {
            calls << "voiceVolume " + idText(id) + " " + n(v);
        };
        c.onVoiceFadeInChange = [this](const QUuid &id, double v) {
            calls << "voiceFadeIn " + idText(id) + " " + n(v);
        };
        c.onVoiceFadeOutChange = [this](const QUuid &id, double v) {
            calls << "voiceFadeOut " + idText(id) + " " + n(v);
        };
        c.onSfxSegmentChange = [this](const QUuid &id, double s, double d, double p) {
            calls << QString("sfxSegment %1 %2 %3 %4").arg(idText(id), n(s), n(d), n(p));
        };
        c.onSfxVolumeChange = [this](const QUuid &id, double v) {
            calls << "sfxVolume " + idText(id) + " " + n(v);
        };
        c.onSfxFadeInChange = [this](const QUuid &id, double v) {
            calls << "sfxFadeIn " + idText(id) + " " + n(v);
        };
        c.onSfxFadeOutChange = [this](const QUuid &id, double v) {
            calls << "sfxFadeOut " + idText(id) + " " + n(v);
        };
        c.onMusicOffsetChange = [this](double v) { calls << "musicOffset " + n(v); };
        c.onMusicTrimChange = [this](double v) { calls << "musicTrimEnd " + n(v); };
        c.onMusicTrimFrontChange = [this](double v) { calls << "musicTrimFront " + n(v); };
        c.onMusicVolumeChange = [this](double v) { calls << "musicVolume " + n(v); };
        c.onMusicFadeInChange = [this](double v) { calls << "musicFadeIn " + n(v); };
        c.onMusicFadeOutChange = [this](double v) { calls << "musicFadeOut " + n(v); };
        c.onMusicKeyframesChange = [this](const std::vector<MusicVolumeKeyframe> &k) {
            keyframeLists.push_back(k);
            calls << QString("musicKeyframes %1").arg(k.size());
        };
        c.onMusicDuckReductionChange = [this](double v) { calls << "musicDuck " + n(v); };
        return c;
    }

    // Fixed three decimals, so 1 prints as 1.000 and 0.9996 also as 1.000; tests compare these
    // strings exactly.
    static QString n(double v) { return QString::number(v, 'f', 3); }

  private:
    // Linear search returning the first matching index, so a duplicated id reports its first
    // position.
    QString idText(const QUuid &id) const
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return QString::number(i);
        return "?";
    }
};

// Each call makes a new random id, so a test must push it into the recorder's ids to read it as a
// number in reports. Both fades default to unset.
inline AudioSegment laneSegment(double start, double duration, double playFrom = 0, double volume = 1,
                                std::optional<double> fadeIn = {}, std::optional<double> fadeOut = {})
{
    AudioSegment s;
    s.id = QUuid::createUuid();
    s.startOffset = start;
    s.duration = duration;
    s.playFrom = playFrom;
    s.volume = volume;
    s.fadeIn = fadeIn;
    s.fadeOut = fadeOut;
    return s;
}

// One peak per bucket, rounded up, with at least one. A 15 s file at 0.5 s buckets gets 30 peaks
// and a 0 s file still gets one, all at the given level.
inline AudioWaveformData laneWaveform(double duration, float level = 0.5, double bucket = 0.05)
{
    AudioWaveformData w;
    w.duration = duration;
    w.bucketSeconds = bucket;
    w.peaks.assign(size_t(std::max(1.0, std::ceil(duration / bucket))), level);
    return w;
}
