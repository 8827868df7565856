/*
 * Turns the open event's audio properties into the mix record its sidecar keeps: makeAudioMixState
 * copies each setting into an AudioMixState, and fillAudioMixState places that value in an
 * EventSidecar.
 */
#include "model/AudioMixSource.h"

#include "model/EventSidecar.h"

AudioMixState AudioMixSource::makeAudioMixState() const
{
    AudioMixState mix;
    // An empty URL leaves musicFilePath absent, which toJson then leaves out; a local-file URL
    // stores its local path, any other URL its path part.
    if (!musicURL.isEmpty())
        mix.musicFilePath = musicURL.isLocalFile() ? musicURL.toLocalFile() : musicURL.path();
    mix.musicVolume = musicVolume;
    mix.musicFadeIn = musicFadeIn;
    mix.musicFadeOut = musicFadeOut;
    mix.musicStartOffset = musicStartOffset;
    mix.musicAlignMode = musicAlignMode;
    mix.musicTrimEnd = musicTrimEnd;
    mix.musicTrimFront = musicTrimFront;
    mix.musicDuckingEnabled = musicDuckingEnabled;
    mix.musicDuckReduction = musicDuckReduction;
    mix.musicDuckFade = musicDuckFade;
    mix.musicKeyframes = musicKeyframes;
    mix.voiceSegments = voiceSegments;
    mix.voiceVolume = voiceVolume;
    mix.voiceFadeIn = voiceFadeIn;
    mix.voiceFadeOut = voiceFadeOut;
    mix.sfxSegments = sfxSegments;
    mix.sfxVolume = sfxVolume;
    mix.sfxFadeIn = sfxFadeIn;
    mix.sfxFadeOut = sfxFadeOut;
    // The older single-voice fields get their empty forms, so the saved voice lane is carried only
    // by voiceSegments.
    mix.voiceFilePath.reset();
    mix.voiceStartOffset = 0;
    mix.voiceAlignMode = AudioAlignMode::start;
    return mix;
}

void AudioMixSource::fillAudioMixState(EventSidecar &record) const
{
    record.audioMix = makeAudioMixState();
}
