#include "model/PlateTrack.h"

#include "model/JsonReader.h"
#include "model/UuidText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>

namespace
{

constexpr double kSingleKeyframeReach = 0.5;
constexpr double kLeadIn = 0.02;
constexpr double kDuplicateWindow = 0.02;

} // namespace

namespace
{

bool plateKeyframeByTime(const PlateKeyframe &a, const PlateKeyframe &b)
{
    return a.time < b.time;
}

// The rectangle at `t` of keyframes that are all numeric and sorted by time (stable order kept).
std::optional<QRectF> plateRectOfSorted(std::span<const PlateKeyframe> sorted, const MediaTime &at)
{
    if (sorted.empty())
        return std::nullopt;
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
    // The first pair (ta, tb) with ta <= t <= tb: the pair after the last keyframe before t.
    const auto after =
        std::lower_bound(sorted.begin(), sorted.end(), t,
                         [](const PlateKeyframe &k, double v) { return k.time.seconds() < v; });
    size_t i = after == sorted.begin() ? 0 : size_t(after - sorted.begin()) - 1;
    for (; i + 1 < sorted.size(); ++i) {
        const double ta = sorted[i].time.seconds();
        const double tb = sorted[i + 1].time.seconds();
        if (ta > t)
            break;
        if (!(t <= tb))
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

} // namespace

std::optional<QRectF> PlateTrack::rect(const MediaTime &at) const
{
    if (!at.isNumeric())
        return std::nullopt;
    // Keyframes are kept in time order, so they are looked up where they are; only a list out of
    // order (or with times that are not numbers) is copied and sorted first.
    const bool ready = std::all_of(keyframes.begin(), keyframes.end(),
                                   [](const PlateKeyframe &k) { return k.time.isNumeric(); }) &&
                       std::is_sorted(keyframes.begin(), keyframes.end(), plateKeyframeByTime);
    if (ready)
        return plateRectOfSorted(
            std::span<const PlateKeyframe>(keyframes.constData(), size_t(keyframes.size())), at);
    std::vector<PlateKeyframe> sorted;
    sorted.reserve(keyframes.size());
    for (const PlateKeyframe &k : keyframes)
        if (k.time.isNumeric())
            sorted.push_back(k);
    std::stable_sort(sorted.begin(), sorted.end(), plateKeyframeByTime);
    return plateRectOfSorted(sorted, at);
}

namespace
{

// Whether no two keyframes lie within the duplicate window: true for finite times in time order
// with every gap wider than the window (one pass, no allocation). A list that fails this may
// still be clean; the full cleaning decides.
bool plainlyApart(const PlateKeyframes &keyframes)
{
    constexpr double kMargin = kDuplicateWindow * 1.001;
    double previous = -std::numeric_limits<double>::infinity();
    for (const PlateKeyframe &k : keyframes) {
        const double t = k.time.seconds();
        if (!std::isfinite(t) || !(t - previous > kMargin))
            return false;
        previous = t;
    }
    return true;
}

} // namespace

PlateTrack PlateTrack::deduplicatingKeyframes() const
{
    PlateTrack copy = *this;
    if (plainlyApart(keyframes))
        return copy;
    PlateKeyframes result;
    result.reserve(keyframes.size());
    // The kept keyframes by time (finite times only: no other can be near anything), so the
    // first kept one near each keyframe is found among its neighbours, not by a walk over all.
    std::multimap<double, size_t> keptByTime;
    constexpr double kSearchReach = kDuplicateWindow * 1.001; // a rounding margin; the test below is exact
    for (const PlateKeyframe &k : keyframes) {
        const double tk = k.time.seconds();
        std::optional<std::multimap<double, size_t>::iterator> near;
        if (std::isfinite(tk)) {
            for (auto it = keptByTime.lower_bound(tk - kSearchReach);
                 it != keptByTime.end() && it->first <= tk + kSearchReach; ++it)
                if (std::fabs(it->first - tk) <= kDuplicateWindow && (!near || it->second < (*near)->second))
                    near = it;
        }
        if (near) {
            const size_t index = (*near)->second;
            result[qsizetype(index)] = k;
            keptByTime.erase(*near);
            keptByTime.emplace(tk, index);
        } else {
            if (std::isfinite(tk))
                keptByTime.emplace(tk, size_t(result.size()));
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
    const std::vector<PlateKeyframe> keyframes =
        r.optionalArray<PlateKeyframe>("keyframes", [](const Json &j) {
             return PlateKeyframe::fromJson(j);
         }).value_or(std::vector<PlateKeyframe>{});
    track.keyframes = PlateKeyframes(keyframes.begin(), keyframes.end());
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

bool PlateTrack::isEncodable(const std::vector<PlateTrack> &tracks)
{
    for (const PlateTrack &track : tracks)
        for (const PlateKeyframe &keyframe : track.keyframes) {
            const QRectF &r = keyframe.normalizedRect;
            if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
                !std::isfinite(r.height()))
                return false;
        }
    return true;
}

std::optional<std::vector<PlateTrack>> PlateTrack::listFromJson(const Json &value)
{
    return JsonReader::decodeArray<PlateTrack>(value, [](const Json &j) { return fromJson(j); });
}
