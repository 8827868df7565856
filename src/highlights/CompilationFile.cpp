/*
 * Converts reels to and from the reel file's JSON: toJson builds ordered objects for a reel, its
 * clips and their camera segments, encode checks every number is finite before dump writes compact
 * text, and decode parses bytes and reads each reel through JsonReader. number() and nested() are
 * shared by every writer, so integral values print without a fraction throughout. Each reader
 * collects all its fields first and checks reader.ok() once at the end, so a failure anywhere in a
 * record discards that record.
 */
#include "highlights/CompilationFile.h"

#include "model/JsonReader.h"
#include "model/ShortestFloat.h"
#include "model/UuidText.h"

#include <QStandardPaths>

#include <cmath>

namespace compilationfile
{

namespace
{

// Integral values print without a fraction ("2", not "2.0"), like the platform's encoder;
// everything else prints as the shortest text that reads back to the same double.
FileJson number(double value)
{
    // The finite test comes first so infinities and NaN never reach the integer cast; values at or
    // above the bound stay doubles, so 2.0 writes as 2 while 0.5 and 1e20 are written as doubles.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9007199254740992.0)
        return FileJson(static_cast<int64_t>(value));
    return FileJson(value);
}

FileJson string(const QString &text)
{
    // QString::toStdString yields UTF-8, so text is stored as UTF-8.
    return FileJson(text.toStdString());
}

// Nested records in their own JSON form, their key order kept and their numbers in the same
// integral form as the rest of the file (a LUT intensity of 1 as "1", not "1.0").
FileJson nested(const FileJson &value)
{
    // Only floating values are rewritten; integers, strings, booleans and null pass through, and
    // arrays and objects are rebuilt so a 1.0 at any depth becomes 1.
    if (value.is_number_float())
        return number(value.get<double>());
    if (value.is_array()) {
        FileJson array = FileJson::array();
        for (const FileJson &element : value)
            array.push_back(nested(element));
        return array;
    }
    if (value.is_object()) {
        FileJson object = FileJson::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            object[it.key()] = nested(it.value());
        return object;
    }
    return value;
}

// A missing key fails only when required, but a present key fails on a non-string or on text
// fromRawValue rejects, so optional transitions are still checked.
std::optional<ClipTransition> transitionAt(JsonReader &reader, const char *key, bool required)
{
    const Json *value = reader.member(key);
    if (!value) {
        if (required)
            reader.fail();
        return std::nullopt;
    }
    if (!value->is_string()) {
        reader.fail();
        return std::nullopt;
    }
    auto transition = ClipTransition::fromRawValue(json::toQString(*value));
    if (!transition)
        reader.fail();
    return transition;
}

} // namespace

QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Vantorel Pro/compilations.json");
}

FileJson toJson(const ClipCameraSegment &segment)
{
    FileJson object = FileJson::object();
    object["sourceStartSeconds"] = number(segment.sourceStartSeconds);
    // An open-ended segment gets no "sourceEndSeconds" key at all rather than null; optionalDouble
    // reads that back as no end.
    if (segment.sourceEndSeconds)
        object["sourceEndSeconds"] = number(*segment.sourceEndSeconds);
    object["cameraLabel"] = string(segment.cameraLabel);
    // The speed passes through number() after shortestFloat, so an integral speed such as 2 still
    // prints without a fraction.
    object["speed"] = number(shortestFloat(segment.speed));
    object["isReplay"] = segment.isReplay;
    return object;
}

FileJson toJson(const CompilationClip &clip)
{
    // FileJson keeps insertion order, so the order of these assignments is the key order in the
    // file; moving a line changes the bytes written.
    FileJson object = FileJson::object();
    object["id"] = string(uuidtext::format(clip.id));
    object["eventFolderPath"] = string(clip.eventFolderPath);
    object["eventName"] = string(clip.eventName);
    object["cameraLabel"] = string(clip.cameraLabel);
    object["inSeconds"] = number(clip.inSeconds);
    object["outSeconds"] = number(clip.outSeconds);
    object["transition"] = string(clip.transition.rawValue());
    object["transitionDuration"] = number(clip.transitionDuration);
    // Optional records are left out when absent, never written as null.
    if (clip.lutState)
        object["lutState"] = nested(clip.lutState->toJson());
    if (clip.plateTracks)
        object["plateTracks"] = nested(PlateTrack::toJson(*clip.plateTracks));
    if (clip.cameraSegments) {
        FileJson segments = FileJson::array();
        for (const ClipCameraSegment &segment : *clip.cameraSegments)
            segments.push_back(toJson(segment));
        object["cameraSegments"] = std::move(segments);
    }
    object["burnTelemetryBar"] = clip.burnTelemetryBar;
    object["burnGMeter"] = clip.burnGMeter;
    object["burnHUD"] = clip.burnHUD;
    object["burnEnergyBar"] = clip.burnEnergyBar;
    object["burnZBounce"] = clip.burnZBounce;
    object["burnTimestamp"] = clip.burnTimestamp;
    object["burnMap"] = clip.burnMap;
    object["hasFSD"] = clip.hasFSD;
    object["hasAutopilotTier"] = clip.hasAutopilotTier;
    object["eventStartUnixTime"] = number(clip.eventStartUnixTime);
    return object;
}

FileJson toJson(const Compilation &compilation)
{
    FileJson object = FileJson::object();
    object["id"] = string(uuidtext::format(compilation.id));
    object["name"] = string(compilation.name);
    FileJson clips = FileJson::array();
    for (const CompilationClip &clip : compilation.clips)
        clips.push_back(toJson(clip));
    object["clips"] = std::move(clips);
    object["createdAt"] = number(compilation.createdAt);
    // A set has no order; the declaration order keeps the bytes stable from save to save.
    FileJson tags = FileJson::array();
    // Each case is visited once, so a tag is written at most once and only when the set holds it.
    for (const EventTag &tag : EventTag::allCases())
        if (compilation.tags.contains(tag))
            tags.push_back(string(tag.rawValue()));
    object["tags"] = std::move(tags);
    object["notes"] = string(compilation.notes);
    object["introTransition"] = string(compilation.introTransition.rawValue());
    object["introDuration"] = number(compilation.introDuration);
    object["outroTransition"] = string(compilation.outroTransition.rawValue());
    object["outroDuration"] = number(compilation.outroDuration);
    return object;
}

std::optional<ClipCameraSegment> segmentFromJson(const Json &value)
{
    JsonReader reader(value);
    ClipCameraSegment segment;
    // Start and camera label are required; a missing speed keeps the segment's default, a missing
    // isReplay means a normal segment.
    segment.sourceStartSeconds = reader.requiredDouble("sourceStartSeconds");
    segment.sourceEndSeconds = reader.optionalDouble("sourceEndSeconds");
    segment.cameraLabel = reader.requiredString("cameraLabel");
    if (const std::optional<float> speed = reader.optionalFloat("speed"))
        segment.speed = *speed;
    segment.isReplay = reader.optionalBool("isReplay").value_or(false);
    if (!reader.ok())
        return std::nullopt;
    return segment;
}

std::optional<CompilationClip> clipFromJson(const Json &value)
{
    JsonReader reader(value);
    CompilationClip clip;
    clip.id = reader.requiredUuid("id");
    clip.eventFolderPath = reader.requiredString("eventFolderPath");
    clip.eventName = reader.requiredString("eventName");
    clip.cameraLabel = reader.requiredString("cameraLabel");
    clip.inSeconds = reader.requiredDouble("inSeconds");
    clip.outSeconds = reader.requiredDouble("outSeconds");
    // The fallback cut only fills the field after the reader has already failed, so the clip is
    // dropped at the ok() check anyway.
    clip.transition = transitionAt(reader, "transition", true).value_or(ClipTransition::cut);
    clip.transitionDuration = reader.requiredDouble("transitionDuration");
    clip.lutState = reader.optionalRecord("lutState", LUTStoredState::fromJson);
    clip.plateTracks = reader.optionalRecord("plateTracks", PlateTrack::listFromJson);
    clip.cameraSegments = reader.optionalArray<ClipCameraSegment>("cameraSegments", segmentFromJson);
    clip.burnTelemetryBar = reader.requiredBool("burnTelemetryBar");
    clip.burnGMeter = reader.requiredBool("burnGMeter");
    clip.burnHUD = reader.requiredBool("burnHUD");
    clip.burnEnergyBar = reader.requiredBool("burnEnergyBar");
    clip.burnZBounce = reader.requiredBool("burnZBounce");
    clip.burnTimestamp = reader.requiredBool("burnTimestamp");
    clip.burnMap = reader.requiredBool("burnMap");
    clip.hasFSD = reader.requiredBool("hasFSD");
    clip.hasAutopilotTier = reader.requiredBool("hasAutopilotTier");
    clip.eventStartUnixTime = reader.requiredDouble("eventStartUnixTime");
    if (!reader.ok())
        return std::nullopt;
    return clip;
}

std::optional<Compilation> compilationFromJson(const Json &value)
{
    JsonReader reader(value);
    Compilation compilation;
    compilation.id = reader.requiredUuid("id");
    compilation.name = reader.requiredString("name");
    compilation.clips = reader.requiredArray<CompilationClip>("clips", clipFromJson);
    compilation.createdAt = reader.requiredDouble("createdAt");
    // Tags go into a set, so a tag listed twice is kept once.
    const std::vector<EventTag> tags = reader.requiredArray<EventTag>("tags", EventTag::fromJson);
    for (const EventTag &tag : tags)
        compilation.tags.insert(tag);
    compilation.notes = reader.requiredString("notes");
    // Absent intro or outro keys read as a cut of 0.5 s; present text that is not a known
    // transition still fails the reel.
    compilation.introTransition =
        transitionAt(reader, "introTransition", false).value_or(ClipTransition::cut);
    compilation.introDuration = reader.optionalDouble("introDuration").value_or(0.5);
    compilation.outroTransition =
        transitionAt(reader, "outroTransition", false).value_or(ClipTransition::cut);
    compilation.outroDuration = reader.optionalDouble("outroDuration").value_or(0.5);
    if (!reader.ok())
        return std::nullopt;
    return compilation;
}

std::optional<QByteArray> encode(const std::vector<Compilation> &compilations)
{
    FileJson array = FileJson::array();
    for (const Compilation &compilation : compilations)
        array.push_back(toJson(compilation));
    // A single non-finite number in any reel refuses the whole array; nothing partial is returned.
    if (!isFinite(array))
        return std::nullopt;
    return dump(array);
}

bool isFinite(const FileJson &value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    // Iterating an object yields member values, not keys; strings, integers and booleans count as
    // finite.
    if (value.is_array() || value.is_object()) {
        for (const FileJson &element : value)
            if (!isFinite(element))
                return false;
    }
    return true;
}

QByteArray dump(const FileJson &value)
{
    // Indent −1 gives compact text, ensure_ascii false keeps non-ASCII characters as UTF-8, and
    // the replace handler writes invalid UTF-8 as U+FFFD instead of throwing.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    // Outside strings JSON has no "/", so escaping every one escapes exactly those in strings.
    bytes.replace("/", "\\/");
    return bytes;
}

std::optional<std::vector<Compilation>> decode(const QByteArray &bytes)
{
    // Unparsable bytes give nothing; decodeArray then reads each element with compilationFromJson.
    const std::optional<Json> document = json::parse(bytes);
    if (!document)
        return std::nullopt;
    return JsonReader::decodeArray<Compilation>(*document, compilationFromJson);
}

} // namespace compilationfile
