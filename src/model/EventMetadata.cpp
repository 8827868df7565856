/*
 * Turns an event folder's "event.json" into an EventMetadata and derives display text from it.
 * load() finds the file under the folder and reads it with a size bound. It hands the bytes to
 * fromBytes(), which parses the JSON and passes the value to fromJson(); each step gives nullopt
 * on its own failure. fromJson() fills every field independently, so one mistyped key leaves only
 * that field absent. Coordinates go through parseCoordinate(), which uses a private C locale so
 * the result never depends on the process's numeric locale. qHash feeds the same seven fields that
 * the defaulted equality compares.
 */
#include "model/EventMetadata.h"

#include "platform/BoundedFile.h"
#include "platform/Paths.h"

#include <QHashFunctions>
#include <QList>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace
{

// A "C" locale of our own, so parsing never depends on the process's LC_NUMERIC.
locale_t metadataCLocale()
{
    // Created on the first call and kept for the process; the static initialisation runs once, so
    // every caller shares the one handle.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

std::optional<QString> stringField(const Json &object, const char *key)
{
    // A missing key and a key holding any non-string value (a number, null) both give nullopt, so
    // a latitude written as a bare JSON number is ignored.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return json::toQString(*it);
}

std::optional<double> coordinateField(const Json &object, const char *key)
{
    const std::optional<QString> text = stringField(object, key);
    if (!text)
        return std::nullopt;
    // A string that does not parse, such as "12.5 " or "abc", leaves only this coordinate absent;
    // the record itself still loads.
    return EventMetadata::parseCoordinate(*text);
}

// Word capitalisation: the first letter of every whitespace-delimited word upper case, every
// other letter lower case.
QString capitalizeWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    // Works on code points, not UTF-16 units, so a character outside the BMP is case-mapped whole
    // and never split into surrogates.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        const char32_t c = cp;
        if (QChar::isSpace(c)) {
            atWordStart = true;
            result += QString::fromUcs4(&c, 1);
            continue;
        }
        // Any non-space character ends the word start, so "3d" stays "3d" while "OBJECT detected"
        // becomes "Object Detected".
        const char32_t mapped = atWordStart ? QChar::toTitleCase(c) : QChar::toLower(c);
        result += QString::fromUcs4(&mapped, 1);
        atWordStart = false;
    }
    return result;
}

} // namespace

std::optional<double> EventMetadata::parseCoordinate(const QString &text)
{
    // The empty check also guards bytes.front() below, which needs at least one byte.
    if (text.isEmpty() || text.contains(QChar(0)))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // strtod skips leading white space on its own; the whole text has to be the number.
    if (std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char *end = nullptr;
    // With the C locale, "12.5" reads as 12.5 even where the process locale uses a decimal comma,
    // and "12,5" stops at the comma.
    const double value = strtod_l(bytes.constData(), &end, metadataCLocale());
    // Any unparsed tail fails: for "12.5abc", end points at "a", short of the end, so the result
    // is nullopt.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // "nan", "inf" and overflowing numbers are no place on Earth and would make the record
    // unequal to itself.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<EventMetadata> EventMetadata::load(const QString &eventFolder)
{
    const QString path = paths::child(eventFolder, QStringLiteral("event.json"));
    if (path.isEmpty())
        return std::nullopt;
    // Whatever readBounded refuses gives nullopt here, never a partly read record.
    const std::optional<QByteArray> bytes = readBounded(path, kEventJsonMaxBytes);
    if (!bytes)
        return std::nullopt;
    return fromBytes(*bytes);
}

std::optional<EventMetadata> EventMetadata::fromBytes(const QByteArray &bytes)
{
    const std::optional<Json> value = json::parse(bytes);
    if (!value)
        return std::nullopt;
    return fromJson(*value);
}

std::optional<EventMetadata> EventMetadata::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    // No field depends on another, so an object with none of these keys yields a record with every
    // field absent, not nullopt.
    EventMetadata m;
    m.timestamp = stringField(value, "timestamp");
    m.city = stringField(value, "city");
    m.street = stringField(value, "street");
    m.latitude = coordinateField(value, "est_lat");
    m.longitude = coordinateField(value, "est_lon");
    m.reason = stringField(value, "reason");
    m.camera = stringField(value, "camera");
    return m;
}

std::optional<QString> EventMetadata::reasonDisplayName() const
{
    if (!reason)
        return std::nullopt;
    // Known raw reasons map to fixed labels; two different raw values share "Manually Saved".
    static const std::pair<const char *, const char *> kLabels[] = {
        {"sentry_aware_object_detection", "Sentry: Object Detected"},
        {"sentry_aware_accel", "Sentry: Impact/Bump"},
        {"sentry_aware_close_object", "Sentry: Close Object"},
        {"sentry_aware_dog_mode", "Sentry: Dog Mode"},
        {"sentry_aware_theft", "Sentry: Theft Attempt"},
        {"user_interaction_dashcam_multifunction_selected", "Manually Saved"},
        {"user_interaction_dashcam_panel_save", "Manually Saved"},
        {"user_interaction_honk_save", "Saved via Honk"},
    };
    for (const auto &[raw, label] : kLabels)
        if (*reason == QLatin1String(raw))
            return QString::fromLatin1(label);

    // Any other reason is derived; the prefixes are rewritten before the underscores turn into
    // spaces, or they would no longer match. For example, "sentry_aware_new_thing" becomes
    // "Sentry: new thing" and then "Sentry: New Thing", and "user_interaction_foo_bar" becomes
    // "Foo Bar".
    QString text = *reason;
    text.replace(QStringLiteral("sentry_aware_"), QStringLiteral("Sentry: "));
    text.remove(QStringLiteral("user_interaction_"));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return capitalizeWords(text);
}

std::optional<QString> EventMetadata::locationText() const
{
    // An empty string counts as present, so street "" and city "Oslo" give ", Oslo".
    if (street && city)
        return *street + QStringLiteral(", ") + *city;
    if (street)
        return *street;
    if (city)
        return *city;
    return std::nullopt;
}

size_t qHash(const EventMetadata &m, size_t seed)
{
    // Each field is hashed as its presence flag and then its value, in declaration order. An
    // absent field and a present field whose value hashes to 0 therefore feed different inputs.
    QtPrivate::QHashCombine combine;
    auto optString = [&](size_t s, const std::optional<QString> &v) {
        return combine(combine(s, v.has_value()), v ? qHash(*v) : 0);
    };
    auto optDouble = [&](size_t s, const std::optional<double> &v) {
        return combine(combine(s, v.has_value()), v ? qHash(*v) : 0);
    };
    seed = optString(seed, m.timestamp);
    seed = optString(seed, m.city);
    seed = optString(seed, m.street);
    seed = optDouble(seed, m.latitude);
    seed = optDouble(seed, m.longitude);
    seed = optString(seed, m.reason);
    seed = optString(seed, m.camera);
    return seed;
}
