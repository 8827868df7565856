#pragma once

#include "platform/Json.h"

#include <QString>

#include <optional>

// The contents of an event folder's "event.json": when, where and why the car saved the event.
// Every field is optional and independent; a key that is missing or of another JSON type leaves
// its field absent. Plain value; equality over all seven fields.
struct EventMetadata {
    std::optional<QString> timestamp; // "timestamp"
    std::optional<QString> city;      // "city"
    std::optional<QString> street;    // "street"
    std::optional<double> latitude;   // "est_lat": a JSON string holding a decimal number
    std::optional<double> longitude;  // "est_lon": as latitude
    std::optional<QString> reason;    // "reason": the trigger reason
    std::optional<QString> camera;    // "camera"

    // Reads "event.json" inside the folder. Only a regular file of at most 1 MiB is read; a
    // missing, unreadable or oversized file, invalid JSON or a top level that is not an object
    // gives nullopt. An object without any known key gives a record with every field absent.
    // Blocks on file access; safe on any thread.
    static std::optional<EventMetadata> load(const QString &eventFolder);

    // The record of parsed "event.json" bytes, by the rules of load().
    static std::optional<EventMetadata> fromBytes(const QByteArray &bytes);
    // The record of a parsed top-level value; nullopt when it is not an object.
    static std::optional<EventMetadata> fromJson(const Json &value);

    // A coordinate written as text: the whole string must be a number in the C locale's
    // notation, without surrounding spaces; a value that is not finite is refused.
    static std::optional<double> parseCoordinate(const QString &text);

    // The label of `reason` ("Sentry: Impact/Bump", "Manually Saved", ...); absent without one.
    std::optional<QString> reasonDisplayName() const;
    // "street, city", either one alone, or absent when neither is known.
    std::optional<QString> locationText() const;

    friend bool operator==(const EventMetadata &, const EventMetadata &) = default;
};

size_t qHash(const EventMetadata &metadata, size_t seed = 0);
