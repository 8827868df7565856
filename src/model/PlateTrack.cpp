#include "model/PlateTrack.h"

#include "model/JsonReader.h"
#include "model/UuidText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{

constexpr double kSingleKeyframeReach = 0.5;
constexpr double kLeadIn = 0.02;
constexpr double kDuplicateWindow = 0.02;

} // namespace

std::optional<QRectF> PlateTrack::rect(const MediaTime &at) const
{
    if (!at.isNumeric())
        return std::nullopt;
    std::vector<PlateKeyframe> sorted;
    sorted.reserve(keyframes.size());
    for (const PlateKeyframe &k : keyframes)
        if (k.time.isNumeric())
            sorted.push_back(k);
    if (sorted.empty())
        return std::nullopt;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PlateKeyframe &a, const PlateKeyframe &b) { return a.time < b.time; });

    const double t = at.seconds();
    if (sorted.size() == 1) {
        if (std::fabs(t - sorted.front().time.seconds()) <= kSingleKeyframeReach)
            return sorted.front().normalizedRect;
        return std::nullopt;
    }
    const double first = sorted.front().time.seconds();
    const double last = sorted.back().time.seconds();
    if (t < first - kLeadIn || t > last)
        return std::nullopt;
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        const double ta = sorted[i].time.seconds();
        const double tb = sorted[i + 1].time.seconds();
        if (!(ta <= t && t <= tb))
            continue;
        const double fraction = tb - ta > 0 ? (t - ta) / (tb - ta) : 0.0;
        const QRectF a = sorted[i].normalizedRect.normalized();
        const QRectF b = sorted[i + 1].normalizedRect.normalized();
        auto mix = [fraction](double from, double to) { return from + (to - from) * fraction; };
        return QRectF(mix(a.left(), b.left()), mix(a.top(), b.top()), mix(a.width(), b.width()),
                      mix(a.height(), b.height()));
    }
    return sorted.front().normalizedRect;
}

PlateTrack PlateTrack::deduplicatingKeyframes() const
{
    PlateTrack copy = *this;
    std::vector<PlateKeyframe> result;
    result.reserve(keyframes.size());
    // The kept keyframes by time, to find the ones near a new one without walking them all (a
    // track of tens of thousands of keyframes is read when an event opens): the first kept one,
    // in kept order, within the window takes the new keyframe's place.
    std::multimap<double, size_t> byTime;
    for (const PlateKeyframe &k : keyframes) {
        const double tk = k.time.seconds();
        auto first = byTime.end();
        for (auto it = byTime.lower_bound(tk - 2 * kDuplicateWindow);
             it != byTime.end() && it->first <= tk + 2 * kDuplicateWindow; ++it)
            if (std::fabs(it->first - tk) <= kDuplicateWindow &&
                (first == byTime.end() || it->second < first->second))
                first = it;
        if (first != byTime.end()) {
            const size_t at = first->second;
            byTime.erase(first);
            result[at] = k;
            byTime.emplace(tk, at);
        } else {
            byTime.emplace(tk, result.size());
            result.push_back(k);
        }
    }
    copy.keyframes = std::move(result);
    return copy;
}

OrderedJson PlateTrack::toJson() const
{
    OrderedJson j = OrderedJson::object();
    j["id"] = uuidtext::format(id).toStdString();
    j["cameraLabel"] = json::fromQString(cameraLabel);
    j["segmentID"] = uuidtext::format(segmentID).toStdString();
    j["shape"] = shape.rawValue().toStdString();
    OrderedJson frames = OrderedJson::array();
    for (const PlateKeyframe &k : keyframes)
        frames.push_back(k.toJson());
    j["keyframes"] = std::move(frames);
    return j;
}

std::optional<PlateTrack> PlateTrack::fromJson(const Json &value)
{
    JsonReader r(value);
    PlateTrack track;
    track.id = r.requiredUuid("id");
    track.cameraLabel = r.requiredString("cameraLabel");
    track.segmentID = r.requiredUuid("segmentID");
    if (const std::optional<QString> shape = r.optionalString("shape")) {
        const std::optional<BlurShape> known = BlurShape::fromRawValue(*shape);
        if (!known)
            return std::nullopt;
        track.shape = *known;
    }
    track.keyframes = r.optionalArray<PlateKeyframe>("keyframes", [](const Json &j) {
                           return PlateKeyframe::fromJson(j);
                       }).value_or(std::vector<PlateKeyframe>{});
    if (!r.ok())
        return std::nullopt;
    return track;
}

OrderedJson PlateTrack::toJson(const std::vector<PlateTrack> &tracks)
{
    OrderedJson array = OrderedJson::array();
    for (const PlateTrack &t : tracks)
        array.push_back(t.toJson());
    return array;
}

std::optional<std::vector<PlateTrack>> PlateTrack::listFromJson(const Json &value)
{
    return JsonReader::decodeArray<PlateTrack>(value, [](const Json &j) { return fromJson(j); });
}
