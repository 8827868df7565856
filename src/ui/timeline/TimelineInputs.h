#pragma once

#include "model/AudioAlignMode.h"
#include "model/AudioSegment.h"
#include "model/EditSegment.h"
#include "model/MusicVolumeKeyframe.h"
#include "model/PlateTrack.h"
#include "platform/MediaTime.h"
#include "viewer/AudioWaveformData.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// A moment's marker on the ruler: where (timeline seconds), its kind's colour and its tooltip.
struct TimelineMomentMark {
    double seconds = 0;
    QColor color;
    QString toolTip;
    friend bool operator==(const TimelineMomentMark &, const TimelineMomentMark &) = default;
};

// Everything the edit timeline shows, as plain values copied from the open event and the
// viewer's own state. The timeline never changes the owner's state through these: writes go out
// through TimelineCallbacks, and the owner hands a new TimelineInputs back. Times are timeline
// times unless a field says source.
struct TimelineInputs {
    // --- Edit ---
    std::vector<EditSegment> segments;
    MediaTime currentTime = MediaTime::zero();
    MediaTime duration = MediaTime::zero();
    MediaTime sourceDuration = MediaTime::zero();
    bool isTrimModeEnabled = false;
    double zoom = 1.0; // at most 1: the whole timeline
    std::optional<int> trimmingCutIndex;
    std::optional<int> slippingSegmentIdx;
    std::optional<int> trimFrameDelta;
    QStringList availableCameras;
    std::vector<PlateTrack> plateTracks;
    QString activeCameraLabel;
    std::optional<MediaTime> exportInPoint;
    std::optional<MediaTime> exportOutPoint;
    std::optional<QDateTime> eventStartDate;
    float frameRate = 30.0f;
    QHash<QString, float> cameraFrameRates;
    std::vector<double> minuteBoundaryTLTimes;
    std::vector<TimelineMomentMark> momentMarks; // in timeline order

    // --- Audio lanes ---
    std::vector<AudioSegment> voiceSegments;
    std::map<QUuid, AudioWaveformData> voiceWaveforms;
    std::vector<AudioSegment> sfxSegments;
    std::map<QUuid, AudioWaveformData> sfxWaveforms;
    std::optional<QString> musicURL; // none: no music lane
    std::optional<AudioWaveformData> musicWaveform;
    AudioAlignMode musicAlignMode = AudioAlignMode::start;
    double musicStartOffset = 0;
    double musicLeadIn = 0;
    double musicTrimEnd = 0;
    double musicTrimFront = 0;
    double musicVolume = 0.8;
    double musicFadeIn = 0;
    double musicFadeOut = 0;
    std::vector<MusicVolumeKeyframe> musicKeyframes;
    std::vector<std::pair<double, double>> musicEnvelope; // (time, level), ascending time
    bool musicDuckingEnabled = false;
    double musicDuckReduction = 0.75;
    double musicDuckFade = 0.7;
    bool audioEditEnabled = false;

    friend bool operator==(const TimelineInputs &, const TimelineInputs &) = default;
};

// Where the timeline's changes go. Every member may be empty (then nothing happens). Called on
// the GUI thread from the timeline's gesture and menu handlers; a callback may hand the timeline
// new inputs before it returns. Writes of the owner's state ("bindings") and operations
// ("callbacks") alike: the timeline keeps the value it wrote until new inputs arrive.
struct TimelineCallbacks {
    // --- Bindings: writes of the owner's state ---
    std::function<void(const std::vector<EditSegment> &)> setSegments; // no undo step
    std::function<void(const MediaTime &)> setCurrentTime;             // seeks
    std::function<void(double)> setZoom;
    std::function<void(const std::optional<MediaTime> &)> setExportInPoint;  // no undo step
    std::function<void(const std::optional<MediaTime> &)> setExportOutPoint; // no undo step
    std::function<void(std::optional<int>)> setTrimmingCutIndex;
    std::function<void(std::optional<int>)> setSlippingSegmentIdx;
    std::function<void(std::optional<int>)> setTrimFrameDelta;

    // --- Owner's services ---
    // The finite length of the item a camera's player plays, in seconds; none when unknown.
    std::function<std::optional<double>(const QString &camera)> playerItemDuration;
    std::function<std::optional<QImage>(const EditSegment &)> thumbnailProvider; // no side effect
    std::function<void(const EditSegment &)> requestThumbnail;                   // cheap when repeated

    // --- Segment operations ---
    std::function<void(const QUuid &)> onDeleteSegment;
    std::function<void(const QUuid &, const QString &)> onChangeCamera;
    std::function<void(const QUuid &, float)> onChangeSpeed;
    std::function<void(float)> onSetAllSpeeds;
    std::function<void()> onResetAllSpeeds;
    std::function<void()> onAddEdit;
    std::function<void()> onResetAllEdits;
    std::function<void(const QUuid &)> onDeletePlate;

    // --- Transport and gestures ---
    std::function<void(const std::optional<MediaTime> &)> onSkim; // none ends the skim
    std::function<void(const MediaTime &)> onScrollScrub;
    std::function<void()> onClearInOut;
    std::function<void()> onInOutDragBegin; // the one undo step of an In/Out or range drag
    std::function<void(const EditSegment &, const MediaTime &)> onSegmentTrimming;
    std::function<void()> onTrimBegin; // the one undo step of a cut, handle or slip drag
    std::function<void(int, const MediaTime &)> onTrimBoundary;
    std::function<void(const MediaTime &)> onTrimTimelineHead;
    // Every pointer gesture of the timeline has ended (released, cancelled or lost): the owner
    // may write what it held back while the gesture ran.
    std::function<void()> onGestureEnd;

    // --- Audio lanes ---
    std::function<void()> onAudioEditRequest;
    // An audio-lane gesture (a drag, or a menu command that reports twice) begins and ends: the
    // owner records every audio change in between as one undo step, however long it lasts.
    std::function<void()> onAudioGestureBegin;
    std::function<void()> onAudioGestureEnd;
    std::function<void(const QUuid &, double start, double duration, double playFrom)> onVoiceSegmentChange;
    std::function<void(const QUuid &, double)> onVoiceVolumeChange;
    std::function<void(const QUuid &, double)> onVoiceFadeInChange;
    std::function<void(const QUuid &, double)> onVoiceFadeOutChange;
    std::function<void(const QUuid &, double start, double duration, double playFrom)> onSfxSegmentChange;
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
