#pragma once

#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"
#include "viewer/AudioWaveformData.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// What the timeline's audio lanes show: copies of the view model's audio state, taken whenever it
// changes. The lanes read these and never write them; every edit leaves through
// TimelineAudioCallbacks.
struct TimelineAudioInputs {
    std::vector<AudioSegment> voiceSegments;
    std::map<QUuid, AudioWaveformData> voiceWaveforms; // by segment id; absent while being read
    std::vector<AudioSegment> sfxSegments;
    std::map<QUuid, AudioWaveformData> sfxWaveforms;
    std::optional<QString> musicURL; // none: no music lane
    std::optional<AudioWaveformData> musicWaveform;
    double musicStartOffset = 0;
    double musicLeadIn = 0;
    double musicTrimEnd = 0;
    double musicTrimFront = 0;
    double musicVolume = 0.8;
    double musicFadeIn = 0;
    double musicFadeOut = 0;
    std::vector<MusicVolumeKeyframe> musicKeyframes;
    // The model's gain curve over the music clip: (time, level), ascending in time.
    std::vector<std::pair<double, double>> musicEnvelope;
    bool musicDuckingEnabled = false;
    double musicDuckReduction = 0.75;
    double musicDuckFade = 0.7;
    bool audioEditEnabled = false; // the audio panel is shown
};

inline bool hasMusicLane(const TimelineAudioInputs &in)
{
    return in.musicURL.has_value();
}

// Where the audio lanes' edits go. Every member may be empty (then nothing is called). All are
// called on the GUI thread from the lanes' input handlers.
//
// Undo: a gesture that changes anything opens with onAudioGestureBegin and closes with
// onAudioGestureEnd, after its last change; the owner makes everything in between one undo step,
// however long the gesture lasts; a menu command that reports twice is wrapped the same way.
struct TimelineAudioCallbacks {
    std::function<void()> onAudioEditRequest;
    std::function<void()> onAudioGestureBegin;
    std::function<void()> onAudioGestureEnd;

    // (id, start, duration, play-from), seconds.
    std::function<void(const QUuid &, double, double, double)> onVoiceSegmentChange;
    std::function<void(const QUuid &, double)> onVoiceVolumeChange;
    std::function<void(const QUuid &, double)> onVoiceFadeInChange;
    std::function<void(const QUuid &, double)> onVoiceFadeOutChange;
    std::function<void(const QUuid &, double, double, double)> onSfxSegmentChange;
    std::function<void(const QUuid &, double)> onSfxVolumeChange;
    std::function<void(const QUuid &, double)> onSfxFadeInChange;
    std::function<void(const QUuid &, double)> onSfxFadeOutChange;

    std::function<void(double)> onMusicOffsetChange;
    std::function<void(double)> onMusicTrimChange;
    std::function<void(double)> onMusicTrimFrontChange;
    std::function<void(double)> onMusicVolumeChange;
    std::function<void(double)> onMusicFadeInChange;
    std::function<void(double)> onMusicFadeOutChange;
    std::function<void(const std::vector<MusicVolumeKeyframe> &)> onMusicKeyframesChange;
    std::function<void(double)> onMusicDuckReductionChange;
};

// The pointer of a drag in a lane's own coordinates: where it went down and where it is now.
struct LaneDragPoint {
    double startX = 0, startY = 0;
    double x = 0, y = 0;
    double dx() const { return x - startX; }
    double dy() const { return y - startY; }
};
