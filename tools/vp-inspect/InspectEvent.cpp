/*
 * Describes one event folder as a single JSON document. The clip model gives its id, name, date,
 * category and stored metadata. The camera sources give the minute keys, each minute's duration
 * and the front trim. For every camera label they also give its files, each file's encryption
 * state, and the composition that places the padded sequence along the event. Times are in
 * seconds, and null where they are not finite; files are shown by name only, without their folder.
 */
#include "Inspect.h"

#include "model/CameraLabels.h"
#include "model/CameraSources.h"
#include "model/ClipModel.h"
#include "model/EventMetadata.h"
#include "platform/Json.h"
#include "platform/NativeArguments.h"
#include "platform/crypt/CameraFile.h"
#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace
{

// Seconds as a JSON number; null where a time has no finite value.
OrderedJson eventSeconds(const MediaTime &time)
{
    return inspect::number(time.seconds());
}

// An absent value becomes null. A QString becomes text. Any other T is treated as a number, and a
// non-finite one also becomes null.
template <typename T> OrderedJson optional(const std::optional<T> &value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, QString>)
        return inspect::text(*value);
    else
        return std::isfinite(*value) ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson metadataJson(const std::optional<EventMetadata> &metadata)
{
    if (!metadata)
        return nullptr;
    OrderedJson out = OrderedJson::object();
    out["timestamp"] = optional(metadata->timestamp);
    out["city"] = optional(metadata->city);
    out["street"] = optional(metadata->street);
    out["latitude"] = optional(metadata->latitude);
    out["longitude"] = optional(metadata->longitude);
    out["reason"] = optional(metadata->reason);
    out["camera"] = optional(metadata->camera);
    return out;
}

OrderedJson compositionJson(const CompositionLayout &layout)
{
    OrderedJson ranges = OrderedJson::array();
    // There is one item per range, in layout order. An empty range has no file, so its file is
    // null and only its times carry information.
    for (const CompositionLayout::Range &range : layout.ranges()) {
        OrderedJson item = OrderedJson::object();
        item["file"] =
            range.isEmpty() ? OrderedJson(nullptr) : inspect::text(QFileInfo(range.filePath).fileName());
        item["start"] = eventSeconds(range.start);
        item["duration"] = eventSeconds(range.duration);
        item["at"] = eventSeconds(range.at);
        ranges.push_back(std::move(item));
    }
    return ranges;
}

// Whether the car encrypted a camera file, and whether its key is on this computer (the key
// itself is never shown).
OrderedJson encryptionJson(const QString &file)
{
    // The key entry is written only for encrypted files: "present" when the state is unlocked, and
    // "missing" for any other state.
    const CameraFile::Look look = CameraFile::look(file);
    OrderedJson item = OrderedJson::object();
    item["file"] = inspect::text(QFileInfo(file).fileName());
    item["encrypted"] = look.encrypted();
    if (look.encrypted())
        item["key"] = look.state == CameraFile::State::unlocked ? "present" : "missing";
    // The problem text is added only for broken or unreadable files, whether or not they are
    // encrypted.
    if (look.state == CameraFile::State::broken || look.state == CameraFile::State::unreadable)
        item["problem"] = inspect::text(look.problem);
    return item;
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

    OrderedJson out = OrderedJson::object();
    // The folder as the file system names it: one reached through a descriptor (its name is not
    // UTF-8) would otherwise show "/proc/self/fd/N" and the descriptor's number.
    const QString shown = nativearguments::forDisplayEscaped(folder);
    // The id is rebuilt from the displayed path only when that path differs from the argument;
    // otherwise it is the clip's own id.
    out["id"] = inspect::text(shown != folder ? paths::standardized(shown) : clip.id);
    // The name is replaced only when the display differs and the clip's name is just the
    // argument's last component, so a name taken from anywhere else is kept.
    out["name"] = inspect::text(shown != folder && clip.name == QFileInfo(folder).fileName()
                                    ? paths::lastComponent(shown)
                                    : clip.name);
    // Written in local time with no zone suffix; null when the clip has no event date.
    out["date"] =
        clip.eventDate
            ? inspect::text(clip.eventDate->toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")))
            : OrderedJson(nullptr);
    out["category"] = inspect::text(clip.category.rawValue());
    out["metadata"] = metadataJson(clip.eventMetadata);

    OrderedJson keys = OrderedJson::array();
    for (const QString &key : sources.availableMinuteKeys)
        keys.push_back(inspect::text(key));
    out["minuteKeys"] = std::move(keys);
    OrderedJson minuteDurations = OrderedJson::object();
    // One entry per minute key, each holding that minute's duration in seconds, or null.
    for (const auto &[key, duration] : durations)
        minuteDurations[key.toStdString()] = eventSeconds(duration);
    out["minuteDurations"] = std::move(minuteDurations);
    // Computed from the same durations that the compositions below are built on.
    out["frontTrim"] = sources.firstClipFrontTrim(durations);

    OrderedJson cameras = OrderedJson::object();
    // Every label from CameraLabels::all() becomes a key, even one with no files. Both
    // sequences.at and paddedSequences.at are looked up for each label, so both must hold every
    // label.
    for (const QString &label : CameraLabels::all()) {
        OrderedJson files = OrderedJson::array();
        OrderedJson encryption = OrderedJson::array();
        for (const QString &file : sources.sequences.at(label)) {
            files.push_back(inspect::text(QFileInfo(file).fileName()));
            encryption.push_back(encryptionJson(file));
        }
        // The composition is built from the padded sequence, not from the files listed above.
        const auto layout = CameraSources::makePlayerItem(sources.paddedSequences.at(label), durations);
        OrderedJson camera = OrderedJson::object();
        camera["files"] = std::move(files);
        camera["encryption"] = std::move(encryption);
        camera["composition"] = compositionJson(*layout);
        // The camera's length is the length of its whole composition, so it includes the padding.
        camera["duration"] = eventSeconds(layout->duration());
        cameras[label.toStdString()] = std::move(camera);
    }
    out["cameras"] = std::move(cameras);

    return inspect::print(out);
}
