/*
 * Implements the strict keyed reader. Each getter finds its member through member(), which treats
 * a missing key and null alike as absent. A wrong type or range marks the reader failed and the
 * getter returns a default. Each required getter first fails when its key is absent and then
 * reuses its optional twin, so a failure sticks and ok() needs checking only once at the end. The
 * integer getters share integerIn for the range test, and stringArray goes the other way, writing
 * a list back as JSON.
 */
#include "model/JsonReader.h"

#include "model/UuidText.h"

#include <cmath>
#include <limits>

namespace
{

// A JSON integer within [lo, hi]; nullopt for any other value.
std::optional<int64_t> integerIn(const Json &v, int64_t lo, int64_t hi)
{
    int64_t n = 0;
    // Signed and unsigned JSON integers are handled apart; an unsigned value above the int64
    // maximum is refused before the cast, so it cannot wrap to a negative.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        n = v.get<int64_t>();
    } else if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        n = static_cast<int64_t>(u);
    } else {
        // Floating-point JSON numbers, even whole ones such as 3.0, are not integers here.
        return std::nullopt;
    }
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

} // namespace

// For a value that is not an object, member() also returns nullptr, so every getter then yields
// its default.
JsonReader::JsonReader(const Json &object) : m_object(object), m_ok(object.is_object()) {}

const Json *JsonReader::member(const char *key) const
{
    if (!m_object.is_object())
        return nullptr;
    auto it = m_object.find(key);
    // Null counts as missing for required and optional getters alike.
    if (it == m_object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> JsonReader::optionalString(const char *key)
{
    const Json *v = member(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string()) {
        fail();
        return std::nullopt;
    }
    return json::toQString(*v);
}

QString JsonReader::requiredString(const char *key)
{
    if (!has(key))
        fail();
    // When the key is present but not a string, optionalString marks the failure; in both failure
    // cases the empty string is returned.
    return optionalString(key).value_or(QString());
}

std::optional<double> JsonReader::optionalDouble(const char *key)
{
    const Json *v = member(key);
    if (!v)
        return std::nullopt;
    if (!v->is_number()) {
        fail();
        return std::nullopt;
    }
    return v->get<double>();
}

double JsonReader::requiredDouble(const char *key)
{
    if (!has(key))
        fail();
    return optionalDouble(key).value_or(0.0);
}

std::optional<float> JsonReader::optionalFloat(const char *key)
{
    const std::optional<double> d = optionalDouble(key);
    if (!d)
        return std::nullopt;
    // The largest float and half its last unit: anything smaller in size rounds to a finite float.
    constexpr double kFloatRoundingLimit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    // The negated test also rejects NaN, because every comparison with NaN is false; for example,
    // 3.5e38 fails while the largest float itself passes.
    if (!(std::fabs(*d) < kFloatRoundingLimit)) {
        fail();
        return std::nullopt;
    }
    return static_cast<float>(*d);
}

std::optional<int64_t> JsonReader::optionalInt64(const char *key)
{
    const Json *v = member(key);
    if (!v)
        return std::nullopt;
    // The range is the whole of int64, so only a wrong type or an unsigned overflow fails here.
    const auto n = integerIn(*v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    if (!n)
        fail();
    return n;
}

int64_t JsonReader::requiredInt64(const char *key)
{
    if (!has(key))
        fail();
    return optionalInt64(key).value_or(0);
}

std::optional<int32_t> JsonReader::optionalInt32(const char *key)
{
    const Json *v = member(key);
    if (!v)
        return std::nullopt;
    const auto n = integerIn(*v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!n) {
        fail();
        return std::nullopt;
    }
    // The range check above makes this narrowing exact.
    return static_cast<int32_t>(*n);
}

int32_t JsonReader::requiredInt32(const char *key)
{
    if (!has(key))
        fail();
    return optionalInt32(key).value_or(0);
}

std::optional<bool> JsonReader::optionalBool(const char *key)
{
    const Json *v = member(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean()) {
        fail();
        return std::nullopt;
    }
    return v->get<bool>();
}

bool JsonReader::requiredBool(const char *key)
{
    if (!has(key))
        fail();
    return optionalBool(key).value_or(false);
}

QUuid JsonReader::requiredUuid(const char *key)
{
    const QString text = requiredString(key);
    // Stops once the string is missing or mistyped, so the empty default is never parsed as a
    // UUID.
    if (!ok())
        return {};
    const std::optional<QUuid> uuid = uuidtext::parse(text);
    // Text that does not parse as a UUID fails the reader, and the null UUID is returned.
    if (!uuid) {
        fail();
        return {};
    }
    return *uuid;
}

std::optional<QString> JsonReader::stringValue(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return json::toQString(value);
}

// Elements are written in the list's order; JsonReader::stringValue decodes each one back.
Json stringArray(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(json::fromQString(s));
    return array;
}
