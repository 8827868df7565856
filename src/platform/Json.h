#pragma once

#include "platform/MediaTime.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

// JSON values with objects sorted by key: parsing, lookups and inserts stay n log n however many
// keys a document holds, which matters for every file read from outside (one planted file may
// hold a million keys). Every document is parsed into this type, and values kept in memory use it.
using Json = nlohmann::json;
// Objects in insertion order, only to build a file whose key order is fixed (the event sidecar
// lists its keys in field order). Each insert scans the keys before it: never parse into it.
using OrderedJson = nlohmann::ordered_json;

namespace json
{

// Parses bytes without throwing; nullopt on any syntax error or when arrays and objects nest
// deeper than maxNesting (far beyond any document this program reads or writes).
std::optional<Json> parse(const QByteArray &bytes, int maxNesting = 256);
// Compact UTF-8 text.
QByteArray dump(const Json &value);
QByteArray dump(const OrderedJson &value);

QString toQString(const Json &value); // the string, or empty when not a string
Json fromQString(const QString &value);

// Typed reads: nullopt when the key is missing, null or of another type. Integers accept
// only JSON integers; doubles accept any JSON number.
std::optional<QString> stringAt(const Json &object, const char *key);
std::optional<bool> boolAt(const Json &object, const char *key);
std::optional<int64_t> intAt(const Json &object, const char *key);
std::optional<double> doubleAt(const Json &object, const char *key);

// A media time as {"value": int64, "timescale": int32}. Reading requires both keys as
// integers; a timescale <= 0 or out of range reads as an invalid time (still a value).
Json fromMediaTime(const MediaTime &time);
std::optional<MediaTime> toMediaTime(const Json &value);

// Numbers that JSON cannot hold (NaN, infinities) make a record unencodable; writers check.
bool isFiniteNumberTree(const Json &value);
bool isFiniteNumberTree(const OrderedJson &value);

} // namespace json
