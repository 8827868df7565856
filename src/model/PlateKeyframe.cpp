/*
 * Writes a keyframe as six ordered JSON keys and reads it back through JsonReader, whose single
 * ok() check after all six reads decides whether a keyframe is returned; equality compares
 * normalized rectangles exactly.
 */
#include "model/PlateKeyframe.h"

#include "model/JsonReader.h"

OrderedJson PlateKeyframe::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["rectX"] = normalizedRect.x();
    j["rectY"] = normalizedRect.y();
    j["rectW"] = normalizedRect.width();
    j["rectH"] = normalizedRect.height();
    j["timeValue"] = time.value();
    j["timeTimescale"] = time.timescale();
    return j;
}

std::optional<PlateKeyframe> PlateKeyframe::fromJson(const Json &value)
{
    JsonReader r(value);
    PlateKeyframe k;
    const double x = r.requiredDouble("rectX");
    const double y = r.requiredDouble("rectY");
    const double w = r.requiredDouble("rectW");
    const double h = r.requiredDouble("rectH");
    const int64_t timeValue = r.requiredInt64("timeValue");
    const int32_t timeScale = r.requiredInt32("timeTimescale");
    if (!r.ok())
        return std::nullopt;
    k.normalizedRect = QRectF(x, y, w, h);
    k.time = MediaTime::fromStored(timeValue, timeScale);
    return k;
}

bool operator==(const PlateKeyframe &a, const PlateKeyframe &b)
{
    // QRectF's own == is fuzzy; stored rectangles must compare exactly.
    const QRectF ra = a.normalizedRect.normalized();
    // Normalizing first makes a negative-width rectangle equal to its positive form: (0.5, 0,
    // -0.2, 0.1) equals (0.3, 0, 0.2, 0.1).
    const QRectF rb = b.normalizedRect.normalized();
    return ra.x() == rb.x() && ra.y() == rb.y() && ra.width() == rb.width() && ra.height() == rb.height() &&
           a.time == b.time;
}
