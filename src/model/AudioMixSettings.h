#pragma once

#include "model/AudioAlignMode.h"
#include "model/AudioSegment.h"
#include "model/MusicVolumeKeyframe.h"

#include <QUrl>

#include <vector>

// The twenty settings of an event's three audio lanes (music, voice-over, sound effects) as the
// open event plays them, the audio undo records them and the export renders them. Member
// initialisers are the values an event without a stored mix starts from. The lanes' mute
// switches are not part of it. Volumes are linear gains, times seconds. Plain value, compared for
// equality. AudioMixField lists its number fields; AudioMixState is its stored form.
struct AudioMixSettings {
    QUrl musicURL; // empty: no music
    double musicVolume = 0.8;
    double musicFadeIn = 0;
    double musicFadeOut = 0;
    double musicStartOffset = 0;
    double musicTrimFront = 0;
    double musicTrimEnd = 0;
    AudioAlignMode musicAlignMode = AudioAlignMode::start;
    bool musicDuckingEnabled = false;
    double musicDuckReduction = 0.75; // fraction the music is lowered under a voice-over, 0...1
    double musicDuckFade = 0.7;       // length of the duck ramps
    std::vector<MusicVolumeKeyframe> musicKeyframes;
    std::vector<AudioSegment> voiceSegments;
    double voiceVolume = 1.0;
    double voiceFadeIn = 0.5;
    double voiceFadeOut = 1.0;
    std::vector<AudioSegment> sfxSegments;
    double sfxVolume = 1.0;
    double sfxFadeIn = 0;
    double sfxFadeOut = 0;

    friend bool operator==(const AudioMixSettings &, const AudioMixSettings &) = default;
};
