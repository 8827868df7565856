/*
 * Writes one AudioSegment as a JSON object with a fixed key order and reads it back; the reader
 * takes every field and rejects the segment if any read failed.
 */
#include "model/AudioSegment.h"

#include "model/JsonReader.h"
#include "model/UuidText.h"

OrderedJson AudioSegment::toJson() const
{
    OrderedJson j = OrderedJson::object();
    // Written as text through uuidtext::format; fromJson reads it back with requiredUuid.
    j["id"] = uuidtext::format(id).toStdString();
    j["relativePath"] = json::fromQString(relativePath);
    j["startOffset"] = startOffset;
    j["duration"] = duration;
    j["playFrom"] = playFrom;
    j["volume"] = volume;
    // Presence is tested, not value, so a fade of 0 is still written.
    if (fadeIn)
        j["fadeIn"] = *fadeIn;
    if (fadeOut)
        j["fadeOut"] = *fadeOut;
    if (normalizedGainDB)
        j["normalizedGainDB"] = *normalizedGainDB;
    return j;
}

std::optional<AudioSegment> AudioSegment::fromJson(const Json &value)
{
    JsonReader r(value);
    AudioSegment s;
    s.id = r.requiredUuid("id");
    s.relativePath = r.requiredString("relativePath");
    s.startOffset = r.requiredDouble("startOffset");
    s.duration = r.requiredDouble("duration");
    s.playFrom = r.requiredDouble("playFrom");
    s.volume = r.requiredDouble("volume");
    s.fadeIn = r.optionalDouble("fadeIn");
    s.fadeOut = r.optionalDouble("fadeOut");
    s.normalizedGainDB = r.optionalDouble("normalizedGainDB");
    if (!r.ok())
        return std::nullopt;
    return s;
}
