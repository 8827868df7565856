#pragma once

#include "model/AudioAlignMode.h"
#include "model/AudioMixSource.h"
#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"

#include <QUrl>

#include <vector>

// The twenty audio settings of an open event that audio undo records and the sidecar keeps,
// with the values a freshly opened event starts from. Plain value, compared for equality.
struct AudioUndoSnapshot {
    QUrl musicURL; // empty: no music
    double musicVolume = 0.8;
    double musicFadeIn = 0;
    double musicFadeOut = 0;
    double musicStartOffset = 0;
    double musicTrimFront = 0;
    double musicTrimEnd = 0;
    AudioAlignMode musicAlignMode = AudioAlignMode::start;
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

    // The settings as the sidecar writer takes them.
    AudioMixSource toMixSource() const
    {
        AudioMixSource m;
        m.musicURL = musicURL;
        m.musicVolume = musicVolume;
        m.musicFadeIn = musicFadeIn;
        m.musicFadeOut = musicFadeOut;
        m.musicStartOffset = musicStartOffset;
        m.musicTrimEnd = musicTrimEnd;
        m.musicTrimFront = musicTrimFront;
        m.musicAlignMode = musicAlignMode;
        m.musicDuckingEnabled = musicDuckingEnabled;
        m.musicDuckReduction = musicDuckReduction;
        m.musicDuckFade = musicDuckFade;
        m.musicKeyframes = musicKeyframes;
        m.voiceSegments = voiceSegments;
        m.voiceVolume = voiceVolume;
        m.voiceFadeIn = voiceFadeIn;
        m.voiceFadeOut = voiceFadeOut;
        m.sfxSegments = sfxSegments;
        m.sfxVolume = sfxVolume;
        m.sfxFadeIn = sfxFadeIn;
        m.sfxFadeOut = sfxFadeOut;
        return m;
    }

    friend bool operator==(const AudioUndoSnapshot &, const AudioUndoSnapshot &) = default;
};
