/*
 * Converts one music volume keyframe to and from a JSON object, formatting the identifier with
 * uuidtext.
 */
#include "model/MusicVolumeKeyframe.h"

#include "model/JsonReader.h"
#include "model/UuidText.h"

OrderedJson MusicVolumeKeyframe::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["id"] = uuidtext::format(id).toStdString();
    j["time"] = time;
    j["volume"] = volume;
    return j;
}

std::optional<MusicVolumeKeyframe> MusicVolumeKeyframe::fromJson(const Json &value)
{
    JsonReader r(value);
    MusicVolumeKeyframe k;
    k.id = r.requiredUuid("id");
    k.time = r.requiredDouble("time");
    k.volume = r.requiredDouble("volume");
    // The reader collects failures, so a missing key or a wrong type in any of the three fields is
    // caught by this one check.
    if (!r.ok())
        return std::nullopt;
    return k;
}
