#pragma once

#include "model/AudioAlignMode.h"
#include "model/AudioMixState.h"
#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"

#include <QUrl>

#include <vector>

struct EventSidecar;

// The audio settings of the open event that its sidecar keeps: the viewer model's audio
// properties, copied at the moment of a save. The lanes' mute switches are not part of it.
// Volumes are linear gains, times seconds. Plain value.
struct AudioMixSource {
    QUrl musicURL; // empty: no music track
    double musicVolume = 0.8;
    double musicFadeIn = 2.0;
    double musicFadeOut = 3.0;
    double musicStartOffset = 0;
    double musicTrimEnd = 0;
    double musicTrimFront = 0;
    AudioAlignMode musicAlignMode = AudioAlignMode::start;
    bool musicDuckingEnabled = false;
    double musicDuckReduction = 0.75; // fraction 0...1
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

    // The stored form: every music and sound-effect setting present, the music file as the
    // URL's path (absent without music), no older single-voice file, voice offset 0 and
    // alignment start.
    AudioMixState makeAudioMixState() const;
    // Replaces the record's audio mix whole by makeAudioMixState(). Cannot fail.
    void fillAudioMixState(EventSidecar &record) const;
};
