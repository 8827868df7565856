/*
 * Converts an audio mix between the settings the lanes play, the stored record and its JSON.
 * stored() and applied() walk the shared kAudioMixFields table for the number fields, and copy the
 * music file, alignment, ducking switch, keyframes and segments by hand. applied() is also where
 * stored values are repaired. toJson and fromJson use the same keys, and fromJson reads every key
 * before checking its one JsonReader once.
 */
#include "model/AudioMixState.h"

#include "model/AudioMixField.h"
#include "model/AudioSettingsCheck.h"
#include "model/JsonReader.h"

#include <algorithm>
#include <cmath>

namespace
{

// Values that older versions stored even with ducking off; they are not the user's choice.
constexpr double kLegacyDuckReduction = 0.5;
constexpr double kLegacyDuckFade = 0.4;

// A missing key gives nullopt without failing; text that names no AudioAlignMode fails the reader
// and also gives nullopt.
std::optional<AudioAlignMode> alignMode(JsonReader &r, const char *key)
{
    const std::optional<QString> raw = r.optionalString(key);
    if (!raw)
        return std::nullopt;
    const std::optional<AudioAlignMode> mode = AudioAlignMode::fromRawValue(*raw);
    if (!mode)
        r.fail();
    return mode;
}

// The start fallback only lets parsing go on after a failure; fromJson then discards the whole mix
// because the reader is no longer ok.
AudioAlignMode requiredAlignMode(JsonReader &r, const char *key)
{
    if (!r.has(key))
        r.fail();
    return alignMode(r, key).value_or(AudioAlignMode::start);
}

OrderedJson segmentsJson(const std::vector<AudioSegment> &segments)
{
    OrderedJson array = OrderedJson::array();
    for (const AudioSegment &s : segments)
        array.push_back(s.toJson());
    return array;
}

} // namespace

AudioMixState AudioMixState::stored(const AudioMixSettings &s)
{
    AudioMixState m;
    if (!s.musicURL.isEmpty())
        m.musicFilePath = s.musicURL.isLocalFile() ? s.musicURL.toLocalFile() : s.musicURL.path();
    // Each table field has either a plain or an optional stored member and is copied into
    // whichever it has, so every table field comes out present.
    for (const AudioMixField &f : kAudioMixFields) {
        if (f.stored)
            m.*f.stored = s.*f.setting;
        else
            m.*f.storedIfSet = s.*f.setting;
    }
    m.musicAlignMode = s.musicAlignMode;
    m.musicDuckingEnabled = s.musicDuckingEnabled;
    m.musicKeyframes = s.musicKeyframes;
    m.voiceSegments = s.voiceSegments;
    m.sfxSegments = s.sfxSegments;
    return m;
}

AudioMixSettings AudioMixState::applied(double timelineDurationSeconds,
                                        const std::function<QUuid()> &newId) const
{
    AudioMixSettings a;
    for (const AudioMixField &f : kAudioMixFields) {
        // A plain member always yields a value and an absent optional yields none; none, a NaN or
        // an infinity leaves the setting at its AudioMixSettings default.
        const std::optional<double> value =
            f.stored ? std::optional<double>(this->*f.stored) : this->*f.storedIfSet;
        if (value && std::isfinite(*value))
            a.*f.setting = *value;
    }
    // An empty stored path is treated like no path, so no music URL is set.
    if (musicFilePath && !musicFilePath->isEmpty())
        a.musicURL = QUrl::fromLocalFile(*musicFilePath);
    // Applied after the table loop, so a stored offset of -3 on a 90 s timeline becomes 0, and 120
    // becomes 90.
    a.musicStartOffset = std::min(std::max(a.musicStartOffset, 0.0), timelineDurationSeconds);
    a.musicAlignMode = musicAlignMode;
    a.musicDuckingEnabled = musicDuckingEnabled.value_or(false);
    // Tests the stored optional, not the restored value: with ducking off, an exact 0.5 reduction
    // or 0.4 fade is reset to the default, while with ducking on both are kept.
    if (!a.musicDuckingEnabled && musicDuckReduction == kLegacyDuckReduction)
        a.musicDuckReduction = AudioMixSettings().musicDuckReduction;
    if (!a.musicDuckingEnabled && musicDuckFade == kLegacyDuckFade)
        a.musicDuckFade = AudioMixSettings().musicDuckFade;
    a.musicKeyframes =
        AudioSettingsCheck::finiteOnly(musicKeyframes.value_or(std::vector<MusicVolumeKeyframe>{}));
    // The older file becomes a segment only when no segments were stored; a record with both keeps
    // its segments and ignores voiceFilePath.
    std::vector<AudioSegment> voices = voiceSegments;
    if (voices.empty() && voiceFilePath) {
        AudioSegment legacy;
        // Without newId each call makes a random identifier, so applying one record twice gives
        // the legacy segment two different ids.
        legacy.id = newId ? newId() : QUuid::createUuid();
        legacy.relativePath = *voiceFilePath;
        legacy.startOffset = voiceStartOffset;
        legacy.duration = 0;
        legacy.playFrom = 0;
        legacy.volume = 1.0;
        voices.push_back(legacy);
    }
    // Filtering comes after the legacy step, so a NaN voiceStartOffset drops that segment too.
    a.voiceSegments = AudioSettingsCheck::finiteOnly(voices);
    a.sfxSegments = AudioSettingsCheck::finiteOnly(sfxSegments.value_or(std::vector<AudioSegment>{}));
    return a;
}

OrderedJson AudioMixState::toJson() const
{
    OrderedJson j = OrderedJson::object();
    if (musicFilePath)
        j["musicFilePath"] = json::fromQString(*musicFilePath);
    j["musicVolume"] = musicVolume;
    j["musicFadeIn"] = musicFadeIn;
    j["musicFadeOut"] = musicFadeOut;
    j["musicStartOffset"] = musicStartOffset;
    j["musicAlignMode"] = musicAlignMode.rawValue().toStdString();
    // Optionals are tested for presence, not for zero: a stored trim of 0 is still written.
    if (musicTrimEnd)
        j["musicTrimEnd"] = *musicTrimEnd;
    if (musicTrimFront)
        j["musicTrimFront"] = *musicTrimFront;
    if (musicDuckingEnabled)
        j["musicDuckingEnabled"] = *musicDuckingEnabled;
    if (musicDuckReduction)
        j["musicDuckReduction"] = *musicDuckReduction;
    if (musicDuckFade)
        j["musicDuckFade"] = *musicDuckFade;
    if (musicKeyframes) {
        OrderedJson frames = OrderedJson::array();
        for (const MusicVolumeKeyframe &k : *musicKeyframes)
            frames.push_back(k.toJson());
        j["musicKeyframes"] = std::move(frames);
    }
    // Required on reading, so it is written even when empty, as an empty array.
    j["voiceSegments"] = segmentsJson(voiceSegments);
    j["voiceVolume"] = voiceVolume;
    j["voiceFadeIn"] = voiceFadeIn;
    j["voiceFadeOut"] = voiceFadeOut;
    if (sfxSegments)
        j["sfxSegments"] = segmentsJson(*sfxSegments);
    if (sfxVolume)
        j["sfxVolume"] = *sfxVolume;
    if (sfxFadeIn)
        j["sfxFadeIn"] = *sfxFadeIn;
    if (sfxFadeOut)
        j["sfxFadeOut"] = *sfxFadeOut;
    if (voiceFilePath)
        j["voiceFilePath"] = json::fromQString(*voiceFilePath);
    j["voiceStartOffset"] = voiceStartOffset;
    j["voiceAlignMode"] = voiceAlignMode.rawValue().toStdString();
    return j;
}

std::optional<AudioMixState> AudioMixState::fromJson(const Json &value)
{
    const auto segment = [](const Json &j) { return AudioSegment::fromJson(j); };
    JsonReader r(value);
    AudioMixState m;
    m.musicFilePath = r.optionalString("musicFilePath");
    m.musicVolume = r.requiredDouble("musicVolume");
    m.musicFadeIn = r.requiredDouble("musicFadeIn");
    m.musicFadeOut = r.requiredDouble("musicFadeOut");
    m.musicStartOffset = r.requiredDouble("musicStartOffset");
    m.musicAlignMode = requiredAlignMode(r, "musicAlignMode");
    m.musicTrimEnd = r.optionalDouble("musicTrimEnd");
    m.musicTrimFront = r.optionalDouble("musicTrimFront");
    m.musicDuckingEnabled = r.optionalBool("musicDuckingEnabled");
    m.musicDuckReduction = r.optionalDouble("musicDuckReduction");
    m.musicDuckFade = r.optionalDouble("musicDuckFade");
    m.musicKeyframes = r.optionalArray<MusicVolumeKeyframe>(
        "musicKeyframes", [](const Json &j) { return MusicVolumeKeyframe::fromJson(j); });
    m.voiceSegments = r.requiredArray<AudioSegment>("voiceSegments", segment);
    m.voiceVolume = r.requiredDouble("voiceVolume");
    m.voiceFadeIn = r.requiredDouble("voiceFadeIn");
    m.voiceFadeOut = r.requiredDouble("voiceFadeOut");
    m.sfxSegments = r.optionalArray<AudioSegment>("sfxSegments", segment);
    m.sfxVolume = r.optionalDouble("sfxVolume");
    m.sfxFadeIn = r.optionalDouble("sfxFadeIn");
    m.sfxFadeOut = r.optionalDouble("sfxFadeOut");
    m.voiceFilePath = r.optionalString("voiceFilePath");
    m.voiceStartOffset = r.requiredDouble("voiceStartOffset");
    m.voiceAlignMode = requiredAlignMode(r, "voiceAlignMode");
    if (!r.ok())
        return std::nullopt;
    return m;
}
