/*
 * Wraps nlohmann::json for the program's reads and writes. parse never throws, and it refuses
 * deeply nested text with a cheap byte scan before the library parser runs. dump writes compact
 * text. The typed readers share one member lookup that treats null as absent, so each returns
 * nullopt for a missing, null or mistyped value. Media times are stored as a two-integer object,
 * and finiteTree walks arrays and objects looking for NaN or infinite floats.
 */
#include "platform/Json.h"

#include <cmath>
#include <limits>

namespace json
{

namespace
{

// Whether the arrays and objects of a JSON text nest at most `limit` deep, counted in one pass
// without recursion (strings and their escapes skipped).
bool nestingAtMost(const QByteArray &bytes, int limit)
{
    // Stray closers can push depth below zero; that only lets the text through to Json::parse,
    // which judges the syntax.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            // A backslash makes the next byte literal, so in "a\"[ the escaped quote does not end
            // the string and the bracket is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if ((c == '[' || c == '{') && ++depth > limit)
            return false;
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

} // namespace

std::optional<Json> parse(const QByteArray &bytes, int maxNesting)
{
    // Copies, comparisons and walks of a parsed tree recurse once per level: a document from
    // outside nested a million levels deep must be refused before any of them runs out of stack.
    if (!nestingAtMost(bytes, maxNesting))
        return std::nullopt;
    // No callback, and allow_exceptions false, so malformed text yields a discarded value instead
    // of throwing.
    Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

namespace
{
template <typename Value> QByteArray dumpValue(const Value &value)
{
    // Indent -1 gives one line; ensure_ascii false keeps UTF-8 unescaped; replace substitutes
    // invalid UTF-8 sequences instead of throwing.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename Value> bool finiteTree(const Value &value)
{
    // Only floats can be NaN or infinite; integers, strings, booleans and null always pass.
    if (value.is_number_float())
        return std::isfinite(value.template get<double>());
    if (value.is_structured()) {
        for (const auto &child : value)
            if (!finiteTree(child))
                return false;
    }
    return true;
}
} // namespace

QByteArray dump(const Json &value)
{
    return dumpValue(value);
}

QByteArray dump(const OrderedJson &value)
{
    return dumpValue(value);
}

QString toQString(const Json &value)
{
    if (!value.is_string())
        return {};
    // A reference to the stored string, so no copy is made before the UTF-8 conversion.
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Json fromQString(const QString &value)
{
    return Json(value.toStdString());
}

namespace
{
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    // Null counts as missing, so {"k": null} reads the same as an object without "k".
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace

std::optional<QString> stringAt(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return toQString(*v);
}

std::optional<bool> boolAt(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<int64_t> intAt(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return static_cast<int64_t>(u);
    }
    // Floats are refused here, so 1.0 gives nullopt even though its value is whole.
    return std::nullopt;
}

std::optional<double> doubleAt(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    // Integers convert too, so a stored 3 reads as 3.0.
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

Json fromMediaTime(const MediaTime &time)
{
    Json j = Json::object();
    j["value"] = time.value();
    j["timescale"] = time.timescale();
    return j;
}

std::optional<MediaTime> toMediaTime(const Json &value)
{
    const auto v = intAt(value, "value");
    const auto ts = intAt(value, "timescale");
    if (!v || !ts)
        return std::nullopt;
    // Sign and range of the timescale are left to MediaTime::fromStored.
    return MediaTime::fromStored(*v, *ts);
}

bool isFiniteNumberTree(const Json &value)
{
    return finiteTree(value);
}

bool isFiniteNumberTree(const OrderedJson &value)
{
    return finiteTree(value);
}

} // namespace json
