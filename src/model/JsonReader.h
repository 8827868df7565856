#pragma once

#include "platform/Json.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

// Reads the members of one JSON object by the rules of a strict keyed decoder, which every
// stored record of an event follows:
// - a required member must be present, not null and of its type;
// - an optional member may be missing or null (both read as absent), but when it is there it
//   must have its type;
// - integers must be JSON integers within the range of the field's type; floating-point fields
//   take any JSON number, and a 32-bit float field fails beyond what rounds to a finite float
//   (the shortest text of the largest float reads back);
// - members that no record defines are ignored.
// Any violation marks the reader failed; the getters then return defaults, and the decoder
// checks ok() once at the end. A reader over a value that is not an object starts failed.
// Cheap, holds a reference to the object (which must outlive it); not shared between threads.
class JsonReader
{
  public:
    explicit JsonReader(const Json &object);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

    // The member when present and not null; nullptr otherwise.
    const Json *member(const char *key) const;
    bool has(const char *key) const { return member(key) != nullptr; }

    QString requiredString(const char *key);
    std::optional<QString> optionalString(const char *key);
    double requiredDouble(const char *key);
    std::optional<double> optionalDouble(const char *key);
    std::optional<float> optionalFloat(const char *key);
    int64_t requiredInt64(const char *key);
    std::optional<int64_t> optionalInt64(const char *key);
    int32_t requiredInt32(const char *key);
    std::optional<int32_t> optionalInt32(const char *key);
    bool requiredBool(const char *key);
    std::optional<bool> optionalBool(const char *key);
    QUuid requiredUuid(const char *key);

    // A nested record that decodes with `decode` (a callable Json -> std::optional<T>): absent
    // when missing or null; a present member that does not decode fails the reader.
    template <typename Decode> auto optionalRecord(const char *key, Decode decode) -> decltype(decode(Json()))
    {
        const Json *v = member(key);
        if (!v)
            return std::nullopt;
        auto decoded = decode(*v);
        if (!decoded)
            fail();
        return decoded;
    }

    // Arrays whose elements decode with `decode` (a callable Json -> std::optional<T>); one
    // element that fails fails the whole array.
    template <typename T, typename Decode> std::vector<T> requiredArray(const char *key, Decode decode)
    {
        const Json *v = member(key);
        if (!v) {
            fail();
            return {};
        }
        auto items = decodeArray<T>(*v, decode);
        if (!items) {
            fail();
            return {};
        }
        return std::move(*items);
    }

    template <typename T, typename Decode>
    std::optional<std::vector<T>> optionalArray(const char *key, Decode decode)
    {
        const Json *v = member(key);
        if (!v)
            return std::nullopt;
        auto items = decodeArray<T>(*v, decode);
        if (!items)
            fail();
        return items;
    }

    template <typename T, typename Decode>
    static std::optional<std::vector<T>> decodeArray(const Json &value, Decode decode)
    {
        if (!value.is_array())
            return std::nullopt;
        std::vector<T> items;
        items.reserve(value.size());
        for (const Json &element : value) {
            std::optional<T> item = decode(element);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return items;
    }

    // Element decoder for arrays of strings: the string, or none for any other JSON type.
    static std::optional<QString> stringValue(const Json &value);

  private:
    const Json &m_object;
    bool m_ok;
};

// A JSON array of the strings, in order.
Json stringArray(const QStringList &list);
