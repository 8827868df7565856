#pragma once

#include "model/AudioAlignMode.h"
#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"
#include "platform/Json.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// Every setting of an event's three audio lanes (music, voice-over, sound effects) as one value:
// what the event's sidecar keeps under "audioMix". Member initialisers are the values of a
// freshly made mix. Volumes are linear gains, times seconds. Plain value.
struct AudioMixState {
    std::optional<QString> musicFilePath; // absolute path of the music file; absent: no music
    double musicVolume = 0.8;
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

    // The settings the lanes take when a stored mix is restored.
    struct Applied {
        std::optional<QString> musicFilePath;
        double musicVolume = 0.8;
        double musicFadeIn = 2.0;
        double musicFadeOut = 3.0;
        double musicStartOffset = 0;
        AudioAlignMode musicAlignMode = AudioAlignMode::start;
        double musicTrimEnd = 0;
        double musicTrimFront = 0;
        bool musicDuckingEnabled = false;
        double musicDuckReduction = 0.75;
        double musicDuckFade = 0.7;
        std::vector<MusicVolumeKeyframe> musicKeyframes;
        std::vector<AudioSegment> voiceSegments;
        double voiceVolume = 1.0;
        double voiceFadeIn = 0.5;
        double voiceFadeOut = 1.0;
        std::vector<AudioSegment> sfxSegments;
        double sfxVolume = 1.0;
        double sfxFadeIn = 0;
        double sfxFadeOut = 0;

        friend bool operator==(const Applied &, const Applied &) = default;
    };

    // Resolves the stored values for the lanes: absent optionals take their defaults, the
    // music start offset is clamped to [0, timeline duration], the duck reduction 0.5 and duck
    // fade 0.4 stored with ducking off read as 0.75 and 0.7, and an empty voice lane beside an
    // older "voiceFilePath" becomes one segment for that file (fresh identifier from `newId`,
    // default QUuid::createUuid) at "voiceStartOffset", playing to its end at volume 1.0.
    Applied applied(double timelineDurationSeconds, const std::function<QUuid()> &newId = {}) const;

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
