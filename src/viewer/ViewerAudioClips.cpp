/*
 * Each public voice and sfx pair forwards to one private edit with an sfx flag. An edit copies the
 * lane out of the mix, finds the clip by id in the copy, changes it and writes the whole lane back
 * through the mix. After the write it syncs the players, applies the volumes or posts a rebuild of
 * the lanes' mixes. File lengths live in a side table filled by setFileLength, and update reads it
 * as a limit.
 */
#include "viewer/ViewerAudioClips.h"

#include "platform/GuardedCall.h"
#include "viewer/AudioLaneEdits.h"
#include "viewer/IAudioLanes.h"
#include "viewer/ViewerAudioMix.h"

#include <algorithm>
#include <cmath>

namespace
{
// Returns a pointer into the given vector, or nullptr when no clip has the id. With duplicate ids
// the first one wins.
AudioSegment *findSegment(std::vector<AudioSegment> &lane, const QUuid &id)
{
    const auto it = std::find_if(lane.begin(), lane.end(), [&](const AudioSegment &s) { return s.id == id; });
    return it == lane.end() ? nullptr : &*it;
}

// An absent fade stays absent, a non-finite fade becomes 0 and a negative fade is raised to 0.
std::optional<double> fadeValue(std::optional<double> v)
{
    if (!v)
        return std::nullopt;
    return std::isfinite(*v) ? std::max(*v, 0.0) : 0.0;
}
} // namespace

ViewerAudioClips::ViewerAudioClips(Host host, QObject *parent) : QObject(parent), m_host(std::move(host)) {}

void ViewerAudioClips::setFileLength(const QUuid &clip, std::optional<double> seconds)
{
    // An absent, zero, negative or non-finite length erases the entry, so fileLength reports
    // nothing and placeSegment gets no file limit.
    if (seconds && std::isfinite(*seconds) && *seconds > 0)
        m_fileLengths.insert(clip, *seconds);
    else
        m_fileLengths.remove(clip);
}

std::optional<double> ViewerAudioClips::fileLength(const QUuid &clip) const
{
    const auto it = m_fileLengths.constFind(clip);
    return it == m_fileLengths.cend() ? std::nullopt : std::optional<double>(*it);
}

void ViewerAudioClips::updateVoiceSegment(const QUuid &id, double start, double duration, double playFrom)
{
    update(false, id, start, duration, playFrom);
}

void ViewerAudioClips::updateSfxSegment(const QUuid &id, double start, double duration, double playFrom)
{
    update(true, id, start, duration, playFrom);
}

void ViewerAudioClips::setVoiceSegmentVolume(const QUuid &id, double volume)
{
    setVolume(false, id, volume);
}

void ViewerAudioClips::setSfxSegmentVolume(const QUuid &id, double volume)
{
    setVolume(true, id, volume);
}

void ViewerAudioClips::setVoiceSegmentFades(const QUuid &id, std::optional<double> fadeIn,
                                            std::optional<double> fadeOut)
{
    setFades(false, id, fadeIn, fadeOut);
}

void ViewerAudioClips::setSfxSegmentFades(const QUuid &id, std::optional<double> fadeIn,
                                          std::optional<double> fadeOut)
{
    setFades(true, id, fadeIn, fadeOut);
}

void ViewerAudioClips::nudgeVoiceSegment(const QUuid &id, double by)
{
    nudge(false, id, by);
}

void ViewerAudioClips::nudgeSfxSegment(const QUuid &id, double by)
{
    nudge(true, id, by);
}

void ViewerAudioClips::deleteVoiceSegment(const QUuid &id)
{
    remove(false, id);
}

void ViewerAudioClips::deleteSfxSegment(const QUuid &id)
{
    remove(true, id);
}

// --- One edit for both lanes ---

std::vector<AudioSegment> ViewerAudioClips::lane(bool sfx) const
{
    // Returns a copy, so an edit can change the clip in place and hand the mix one whole lane.
    const AudioMixSettings &a = m_host.mix.settings();
    return sfx ? a.sfxSegments : a.voiceSegments;
}

void ViewerAudioClips::write(bool sfx, const std::vector<AudioSegment> &lane)
{
    if (sfx)
        m_host.mix.setSfxSegments(lane);
    else
        m_host.mix.setVoiceSegments(lane); // the music's ducking follows every write
}

void ViewerAudioClips::update(bool sfx, const QUuid &id, double start, double duration, double playFrom)
{
    std::vector<AudioSegment> clips = lane(sfx);
    AudioSegment *s = findSegment(clips, id);
    if (!s)
        return;
    // Clamps the requested placement to the timeline length and, when known, to the clip's file
    // length; an unknown length passes nullopt.
    const auto p =
        AudioLaneEdits::placeSegment(start, duration, playFrom, m_host.timelineSeconds(), fileLength(id));
    if (sfx) {
        s->startOffset = p.start;
        s->duration = p.duration;
        s->playFrom = p.playFrom;
        write(sfx, clips);
    } else {
        // Three writes of the voice lane, the ducking following each.
        s->startOffset = p.start;
        write(sfx, clips);
        s->duration = p.duration;
        write(sfx, clips);
        s->playFrom = p.playFrom;
        write(sfx, clips);
    }
    // Players are resynced only while playing.
    if (m_host.isPlaying())
        m_host.lanes.syncAudioPlayers();
}

void ViewerAudioClips::setVolume(bool sfx, const QUuid &id, double volume)
{
    std::vector<AudioSegment> clips = lane(sfx);
    AudioSegment *s = findSegment(clips, id);
    if (!s)
        return;
    // Example: 1.4 becomes 1, -0.2 becomes 0 and NaN becomes 0.
    s->volume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
    write(sfx, clips);
    // The players' volumes are applied after the write, so they read the lane with the new gain.
    if (sfx)
        m_host.lanes.applySfxVolumes();
    else
        m_host.lanes.applyVoiceVolumes();
}

void ViewerAudioClips::setFades(bool sfx, const QUuid &id, std::optional<double> fadeIn,
                                std::optional<double> fadeOut)
{
    std::vector<AudioSegment> clips = lane(sfx);
    AudioSegment *s = findSegment(clips, id);
    if (!s)
        return;
    // Only fades given as values are replaced; an absent one keeps the clip's current fade.
    if (sfx) {
        if (fadeIn)
            s->fadeIn = fadeValue(fadeIn);
        if (fadeOut)
            s->fadeOut = fadeValue(fadeOut);
        write(sfx, clips);
    } else {
        // One write per fade of the voice lane, the ducking following each.
        if (fadeIn) {
            s->fadeIn = fadeValue(fadeIn);
            write(sfx, clips);
        }
        if (fadeOut) {
            s->fadeOut = fadeValue(fadeOut);
            write(sfx, clips);
        }
    }
    // The rebuild runs after the edit returns, and not at all once the clips are gone.
    const auto rebuild = sfx ? &IAudioLanes::rebuildSfxAudioMixes : &IAudioLanes::rebuildVoiceAudioMixes;
    // The lanes' member function is chosen by the flag and called later through guarded::post
    // rather than inside this edit.
    guarded::post(this, [this, rebuild] { (m_host.lanes.*rebuild)(); });
}

void ViewerAudioClips::nudge(bool sfx, const QUuid &id, double by)
{
    std::vector<AudioSegment> clips = lane(sfx);
    AudioSegment *s = findSegment(clips, id);
    if (!s)
        return;
    // nudgedStart works from the clip's current start, so repeated nudges add up.
    s->startOffset = AudioLaneEdits::nudgedStart(s->startOffset, by);
    write(sfx, clips);
    if (m_host.isPlaying())
        m_host.lanes.syncAudioPlayers();
}

void ViewerAudioClips::remove(bool sfx, const QUuid &id)
{
    std::vector<AudioSegment> clips = lane(sfx);
    if (!findSegment(clips, id))
        return;
    // The clip's player and its remembered file length go before the lane is written without the
    // clip.
    m_host.lanes.removeSegmentPlayer(id, sfx);
    m_fileLengths.remove(id);
    // Every clip with this id is erased, duplicates included.
    std::erase_if(clips, [&](const AudioSegment &s) { return s.id == id; });
    write(sfx, clips);
}
