/*
 * Writes and reads the stored {value, timescale} pair of a media time.
 */
#include "model/StoredTime.h"

#include "model/JsonReader.h"

OrderedJson StoredTime::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["value"] = value;
    j["timescale"] = timescale;
    return j;
}

std::optional<StoredTime> StoredTime::fromJson(const Json &value)
{
    JsonReader reader(value);
    StoredTime time;
    time.value = reader.requiredInt64("value");
    time.timescale = reader.requiredInt32("timescale");
    // Checked once after both reads, so a fault in either key gives nullopt.
    if (!reader.ok())
        return std::nullopt;
    return time;
}
