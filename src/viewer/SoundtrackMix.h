#pragma once

#include "model/AudioMixSettings.h"
#include "model/AudioMixState.h"
#include "model/AudioSegment.h"
#include "viewer/AudioLaneSync.h"

#include <QString>

#include <optional>
#include <vector>

// The event's soundtrack as one description: which file each lane plays at a timeline time, from
// where, and at which gain. The real-time lanes (EngineAudioLanes) and the export's offline
// render (ExportSoundtrack) both take every position and gain from here, so what an export
// carries is what the viewer plays. Pure; times are seconds (timeline seconds unless named file
// seconds); a file length of 0 means not known yet.
namespace SoundtrackMix
{
// The lanes' settings (referred to, not copied) with what the viewer adds to them at play time.
struct Lanes {
    const AudioMixSettings &settings;
    double musicLeadIn = 0;   // silence skipped at the head of the music file
    bool musicSilent = false; // muted (or a voice-over being recorded)
    bool voiceMuted = false;
    bool sfxMuted = false;
};

// Whether a mix makes any sound of its own: a music file or a voice-over or sound-effect clip.
bool hasSound(const AudioMixState &mix);
// The file a segment plays: an absolute relativePath as it is, else under the event folder.
QString segmentPath(const QString &folder, const QString &relativePath);

AudioLaneSync::MusicPlacement musicPlacement(const Lanes &lanes);
// The music's gain at timeline time t: keyframes (or the lane volume) x fade-in x ducking under
// the voice-overs, clamped to 0...1, times its fade-out before the audible end; 0 while silent.
double musicGain(const Lanes &lanes, double t, double timelineSeconds, double fileLength);

// The music lane on the timeline: from `timelineStart` the file plays from `fileStart` at one
// file second per timeline second, up to `fileEnd` (the playable end).
struct MusicSpan {
    bool plays = false; // a file is set and has playable length
    double timelineStart = 0;
    double fileStart = 0;
    double fileEnd = 0;
};
MusicSpan musicSpan(const Lanes &lanes, double timelineSeconds, double fileLength);

// The gain curve of one voice-over or sound-effect clip as it plays: lane x clip volume, its
// fade-in from the clip's start, its fade-out before the file time where its sound ends.
struct SegmentEnvelope {
    double volume = 0; // lane volume x clip volume (0 when the lane is muted)
    double fadeIn = 0;
    double fadeOut = 0;
    std::optional<double> fadeEnd; // file time where the fade-out reaches 0
    double playFrom = 0;
    // The gain `local` seconds into the clip (file time playFrom + local).
    double gainAt(double local) const;
};
SegmentEnvelope segmentEnvelope(const AudioSegment &segment, double laneVolume, bool laneMuted,
                                double fileLength);

// A clip on the timeline: from `timelineStart` (its start offset) its file plays from
// `fileStart` (play-from) until `timelineEnd` (start + duration; unbounded without a duration)
// or the file's end.
struct SegmentSpan {
    double timelineStart = 0;
    double timelineEnd = 0; // infinity: to the file's end
    double fileStart = 0;
};
SegmentSpan segmentSpan(const AudioSegment &segment);
} // namespace SoundtrackMix
