#include "model/AudioMixState.h"

#include "model/JsonReader.h"

#include <algorithm>

namespace
{

constexpr double kDefaultDuckReduction = 0.75;
constexpr double kDefaultDuckFade = 0.7;
// Values that older versions stored even with ducking off; they are not the user's choice.
constexpr double kLegacyDuckReduction = 0.5;
constexpr double kLegacyDuckFade = 0.4;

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

AudioMixState::Applied AudioMixState::applied(double timelineDurationSeconds,
                                              const std::function<QUuid()> &newId) const
{
    Applied a;
    a.musicFilePath = musicFilePath;
    a.musicVolume = musicVolume;
    a.musicFadeIn = musicFadeIn;
    a.musicFadeOut = musicFadeOut;
    a.musicStartOffset = std::min(std::max(musicStartOffset, 0.0), timelineDurationSeconds);
    a.musicAlignMode = musicAlignMode;
    a.musicTrimEnd = musicTrimEnd.value_or(0);
    a.musicTrimFront = musicTrimFront.value_or(0);
    a.musicDuckingEnabled = musicDuckingEnabled.value_or(false);
    a.musicDuckReduction = musicDuckReduction.value_or(kDefaultDuckReduction);
    if (!a.musicDuckingEnabled && musicDuckReduction == kLegacyDuckReduction)
        a.musicDuckReduction = kDefaultDuckReduction;
    a.musicDuckFade = musicDuckFade.value_or(kDefaultDuckFade);
    if (!a.musicDuckingEnabled && musicDuckFade == kLegacyDuckFade)
        a.musicDuckFade = kDefaultDuckFade;
    a.musicKeyframes = musicKeyframes.value_or(std::vector<MusicVolumeKeyframe>{});
    a.voiceSegments = voiceSegments;
    if (a.voiceSegments.empty() && voiceFilePath) {
        AudioSegment legacy;
        legacy.id = newId ? newId() : QUuid::createUuid();
        legacy.relativePath = *voiceFilePath;
        legacy.startOffset = voiceStartOffset;
        legacy.duration = 0;
        legacy.playFrom = 0;
        legacy.volume = 1.0;
        a.voiceSegments.push_back(legacy);
    }
    a.voiceVolume = voiceVolume;
    a.voiceFadeIn = voiceFadeIn;
    a.voiceFadeOut = voiceFadeOut;
    a.sfxSegments = sfxSegments.value_or(std::vector<AudioSegment>{});
    a.sfxVolume = sfxVolume.value_or(1.0);
    a.sfxFadeIn = sfxFadeIn.value_or(0);
    a.sfxFadeOut = sfxFadeOut.value_or(0);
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
