#pragma once

#ifndef Q_MOC_RUN
#include "model/AudioSegment.h"
#endif

#include <QHash>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class IAudioLanes;
class ViewerAudioMix;

// Edits of the voice-over and sound-effect clips of the open event's mix. A clip is found by its
// identifier (an unknown one changes nothing); each edit writes its lane through the mix (so it is
// saved and undone as any change of the mix) and keeps the lanes' players in line. Placements stay
// within the timeline and, once known, within the clip's file.
//
// Main thread only. The mix and the lanes are borrowed and must outlive the clips; rebuilds still
// pending when the clips go do not run.
class ViewerAudioClips : public QObject
{
    Q_OBJECT

  public:
    struct Host {
        ViewerAudioMix &mix;
        IAudioLanes &lanes;
        std::function<double()> timelineSeconds;
        std::function<bool()> isPlaying;
    };

    explicit ViewerAudioClips(Host host, QObject *parent = nullptr);

    // The length a clip's file is known to have (from its waveform), for the edits' limits;
    // nothing while unknown. A length that is not a positive number forgets it.
    void setFileLength(const QUuid &clip, std::optional<double> seconds);
    std::optional<double> fileLength(const QUuid &clip) const;

    // A clip placed at `start` on the timeline for `duration` seconds from `playFrom` in its file.
    void updateVoiceSegment(const QUuid &id, double start, double duration, double playFrom);
    void updateSfxSegment(const QUuid &id, double start, double duration, double playFrom);
    // A clip's own gain, clamped to 0...1 (0 for a value that is not a number).
    void setVoiceSegmentVolume(const QUuid &id, double volume);
    void setSfxSegmentVolume(const QUuid &id, double volume);
    // A clip's fades, seconds, at least 0; an absent fade is left as it is.
    void setVoiceSegmentFades(const QUuid &id, std::optional<double> fadeIn, std::optional<double> fadeOut);
    void setSfxSegmentFades(const QUuid &id, std::optional<double> fadeIn, std::optional<double> fadeOut);
    // Moves a clip by `by` seconds on the timeline, never before its start.
    void nudgeVoiceSegment(const QUuid &id, double by);
    void nudgeSfxSegment(const QUuid &id, double by);
    // Removes a clip and its player.
    void deleteVoiceSegment(const QUuid &id);
    void deleteSfxSegment(const QUuid &id);

  private:
    std::vector<AudioSegment> lane(bool sfx) const;
    void write(bool sfx, const std::vector<AudioSegment> &lane);
    void update(bool sfx, const QUuid &id, double start, double duration, double playFrom);
    void setVolume(bool sfx, const QUuid &id, double volume);
    void setFades(bool sfx, const QUuid &id, std::optional<double> fadeIn, std::optional<double> fadeOut);
    void nudge(bool sfx, const QUuid &id, double by);
    void remove(bool sfx, const QUuid &id);

    Host m_host;
    QHash<QUuid, double> m_fileLengths;
};
