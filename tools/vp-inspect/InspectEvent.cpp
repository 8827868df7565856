#include "Inspect.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "model/ClipModel.h"
#include "model/EventMetadata.h"
#include "platform/Json.h"
#include "platform/VolumeLayout.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace
{

// Seconds as a JSON number; null where a time has no finite value.
Json seconds(const MediaTime &time)
{
    return inspect::number(time.seconds());
}

template <typename T> Json optional(const std::optional<T> &value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return json::fromQString(*value);
    else
        return std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

Json metadataJson(const std::optional<EventMetadata> &metadata)
{
    if (!metadata)
        return nullptr;
    Json out = Json::object();
    out["timestamp"] = optional(metadata->timestamp);
    out["city"] = optional(metadata->city);
    out["street"] = optional(metadata->street);
    out["latitude"] = optional(metadata->latitude);
    out["longitude"] = optional(metadata->longitude);
    out["reason"] = optional(metadata->reason);
    out["camera"] = optional(metadata->camera);
    return out;
}

Json compositionJson(const CompositionLayout &layout)
{
    Json ranges = Json::array();
    for (const CompositionLayout::Range &range : layout.ranges()) {
        Json item = Json::object();
        item["file"] =
            range.isEmpty() ? Json(nullptr) : json::fromQString(QFileInfo(range.filePath).fileName());
        item["start"] = seconds(range.start);
        item["duration"] = seconds(range.duration);
        item["at"] = seconds(range.at);
        ranges.push_back(std::move(item));
    }
    return ranges;
}

} // namespace

int inspectEvent(const QStringList &args)
{
    if (args.size() != 1)
        return inspect::fail(QStringLiteral("usage: vp-inspect event FOLDER"));
    const QString folder = args.first();
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);

    const ClipModel clip = ClipModel::make(folder, false, false, std::nullopt, VolumeLayout());
    const CameraSources sources = CameraSources::resolve(folder);
    const MinuteDurations durations = sources.minuteDurations();

    Json out = Json::object();
    out["id"] = json::fromQString(clip.id);
    out["name"] = json::fromQString(clip.name);
    out["date"] = clip.eventDate ? json::fromQString(clip.eventDate->toLocalTime().toString(
                                       QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")))
                                 : Json(nullptr);
    out["category"] = json::fromQString(clip.category.rawValue());
    out["metadata"] = metadataJson(clip.eventMetadata);

    Json keys = Json::array();
    for (const QString &key : sources.availableMinuteKeys)
        keys.push_back(json::fromQString(key));
    out["minuteKeys"] = std::move(keys);
    Json minuteDurations = Json::object();
    for (const auto &[key, duration] : durations)
        minuteDurations[key.toStdString()] = seconds(duration);
    out["minuteDurations"] = std::move(minuteDurations);
    out["frontTrim"] = sources.firstClipFrontTrim();

    Json cameras = Json::object();
    for (const QString &label : CameraLabels::all()) {
        Json files = Json::array();
        for (const QString &file : sources.sequences.at(label))
            files.push_back(json::fromQString(QFileInfo(file).fileName()));
        const auto layout = CameraSources::makePlayerItem(sources.paddedSequences.at(label), durations);
        Json camera = Json::object();
        camera["files"] = std::move(files);
        camera["composition"] = compositionJson(*layout);
        camera["duration"] = seconds(layout->duration());
        cameras[label.toStdString()] = std::move(camera);
    }
    out["cameras"] = std::move(cameras);

    return inspect::print(out);
}
