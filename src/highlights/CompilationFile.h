#pragma once

#include "highlights/Compilation.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The file of all highlight reels, "compilations.json": one compact JSON array of reel objects
// with keys in a fixed order, "/" written as "\/", identifiers upper case, speeds as the
// shortest text of their single-precision value, integral numbers without a fraction.
//
// Reading is strict: any missing required key, wrong type, unknown transition or tag text or
// malformed identifier fails the whole document (no per-reel recovery). Unknown keys are
// ignored. Pure functions; safe on any thread.
namespace compilationfile
{
// "<GenericDataLocation>/Vantorel Pro/compilations.json" (the application's data folder).
QString defaultFilePath();

// The compact bytes, or nothing when a number anywhere is not finite.
std::optional<QByteArray> encode(const std::vector<Compilation> &compilations);
std::optional<std::vector<Compilation>> decode(const QByteArray &bytes);

// The written form keeps its keys in insertion order, whatever type the program reads into.
using FileJson = nlohmann::ordered_json;

// The JSON form of single records (also used to check that a record can be stored).
FileJson toJson(const Compilation &compilation);
FileJson toJson(const CompilationClip &clip);
FileJson toJson(const ClipCameraSegment &segment);
// Whether every number in the tree is finite (the platform's encoder refuses others).
bool isFinite(const FileJson &value);
// Compact text with "/" escaped as "\/".
QByteArray dump(const FileJson &value);
std::optional<Compilation> compilationFromJson(const Json &value);
std::optional<CompilationClip> clipFromJson(const Json &value);
std::optional<ClipCameraSegment> segmentFromJson(const Json &value);
} // namespace compilationfile
