#pragma once

#include "model/AudioAlignMode.h"
#include "model/AudioMixSettings.h"
#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"
#include "platform/Json.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// Every setting of an event's three audio lanes (music, voice-over, sound effects) as one value:
// what the event's sidecar keeps under "audioMix" (AudioMixSettings is what the lanes play).
// Member initialisers store the settings' defaults. Volumes are linear gains, times seconds.
// Plain value.
struct AudioMixState {
    std::optional<QString> musicFilePath; // absolute path of the music file; absent: no music
    double musicVolume = 0.8;
    // A new record fades the music in over 2 s and out over 3 s; an event with no record at all
    // starts from AudioMixSettings, whose music does not fade.
    double musicFadeIn = 2.0;
    double musicFadeOut = 3.0;
    double musicStartOffset = 0;
    AudioAlignMode musicAlignMode = AudioAlignMode::start;
    std::optional<double> musicTrimEnd;
    std::optional<double> musicTrimFront;
    std::optional<bool> musicDuckingEnabled;
    std::optional<double> musicDuckReduction; // fraction the music is lowered under a voice-over
    std::optional<double> musicDuckFade;      // length of the duck ramps
    std::optional<std::vector<MusicVolumeKeyframe>> musicKeyframes;
    std::vector<AudioSegment> voiceSegments;
    double voiceVolume = 1.0;
    double voiceFadeIn = 0.5;
    double voiceFadeOut = 1.0;
    std::optional<std::vector<AudioSegment>> sfxSegments;
    std::optional<double> sfxVolume;
    std::optional<double> sfxFadeIn;
    std::optional<double> sfxFadeOut;
    std::optional<QString> voiceFilePath;                  // older single-voice form
    double voiceStartOffset = 0;                           // older single-voice form
    AudioAlignMode voiceAlignMode = AudioAlignMode::start; // kept for the format; unused

    // The stored form of the settings: every music and sound-effect setting present, the music
    // file as the URL's path (absent without music), no older single-voice file, voice offset 0
    // and alignment start.
    static AudioMixState stored(const AudioMixSettings &settings);

    // The settings the lanes take when a stored mix is restored: absent optionals and numbers
    // that are not finite take the settings' defaults, keyframes and segments holding a NaN or
    // an infinity are dropped, the music start offset is clamped to [0, timeline duration], the
    // duck reduction 0.5 and duck fade 0.4 stored with ducking off read as 0.75 and 0.7, and an
    // empty voice lane beside an older "voiceFilePath" becomes one segment for that file (fresh
    // identifier from `newId`, default QUuid::createUuid) at "voiceStartOffset", playing to its
    // end at volume 1.0.
    AudioMixSettings applied(double timelineDurationSeconds, const std::function<QUuid()> &newId = {}) const;

    // Keys in field order, optional fields left out when absent. A value that is not finite
    // cannot be stored in JSON: writers check json::isFiniteNumberTree() and write nothing then.
    OrderedJson toJson() const;
    // Required keys: "musicVolume", "musicFadeIn", "musicFadeOut", "musicStartOffset",
    // "musicAlignMode", "voiceSegments", "voiceVolume", "voiceFadeIn", "voiceFadeOut",
    // "voiceStartOffset", "voiceAlignMode". A missing required key, a null required key, any
    // member of the wrong type, an unknown alignment or a malformed keyframe or segment fails
    // the whole mix. Null optional keys read as absent; unknown keys are ignored.
    static std::optional<AudioMixState> fromJson(const Json &value);

    friend bool operator==(const AudioMixState &, const AudioMixState &) = default;
};
