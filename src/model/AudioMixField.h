#pragma once

#include "model/AudioMixSettings.h"
#include "model/AudioMixState.h"

#include <array>
#include <optional>

// What a change of a number setting alters in the sound, so the lanes redo only that.
enum class AudioMixPart {
    musicVolume,    // the music player's gain
    musicFades,     // the music's fade ramps
    musicPlacement, // where the music plays on the timeline and which part of its file
    musicEnvelope,  // the ducking under the voice-overs
    voiceVolume,
    voiceFades,
    sfxVolume,
    sfxFades,
};

// One number setting of the mix: its member in the settings, its member in the stored form (a
// key every stored mix carries, or one a stored mix may leave out) and what it alters. Every
// number setting is set, restored, undone and stored through this table.
struct AudioMixField {
    double AudioMixSettings::*setting;
    double AudioMixState::*stored;                     // null when storedIfSet is not
    std::optional<double> AudioMixState::*storedIfSet; // absent reads as the settings' default
    AudioMixPart part;
};

inline constexpr std::array<AudioMixField, 14> kAudioMixFields{{
    {&AudioMixSettings::musicVolume, &AudioMixState::musicVolume, nullptr, AudioMixPart::musicVolume},
    {&AudioMixSettings::musicFadeIn, &AudioMixState::musicFadeIn, nullptr, AudioMixPart::musicFades},
    {&AudioMixSettings::musicFadeOut, &AudioMixState::musicFadeOut, nullptr, AudioMixPart::musicFades},
    {&AudioMixSettings::musicStartOffset, &AudioMixState::musicStartOffset, nullptr,
     AudioMixPart::musicPlacement},
    {&AudioMixSettings::musicTrimFront, nullptr, &AudioMixState::musicTrimFront,
     AudioMixPart::musicPlacement},
    {&AudioMixSettings::musicTrimEnd, nullptr, &AudioMixState::musicTrimEnd, AudioMixPart::musicPlacement},
    {&AudioMixSettings::musicDuckReduction, nullptr, &AudioMixState::musicDuckReduction,
     AudioMixPart::musicEnvelope},
    {&AudioMixSettings::musicDuckFade, nullptr, &AudioMixState::musicDuckFade, AudioMixPart::musicEnvelope},
    {&AudioMixSettings::voiceVolume, &AudioMixState::voiceVolume, nullptr, AudioMixPart::voiceVolume},
    {&AudioMixSettings::voiceFadeIn, &AudioMixState::voiceFadeIn, nullptr, AudioMixPart::voiceFades},
    {&AudioMixSettings::voiceFadeOut, &AudioMixState::voiceFadeOut, nullptr, AudioMixPart::voiceFades},
    {&AudioMixSettings::sfxVolume, nullptr, &AudioMixState::sfxVolume, AudioMixPart::sfxVolume},
    {&AudioMixSettings::sfxFadeIn, nullptr, &AudioMixState::sfxFadeIn, AudioMixPart::sfxFades},
    {&AudioMixSettings::sfxFadeOut, nullptr, &AudioMixState::sfxFadeOut, AudioMixPart::sfxFades},
}};

// The table's row of a number setting; null for a member the table does not list.
constexpr const AudioMixField *audioMixField(double AudioMixSettings::*setting)
{
    for (const AudioMixField &f : kAudioMixFields)
        if (f.setting == setting)
            return &f;
    return nullptr;
}
