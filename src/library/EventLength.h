#pragma once

#include <QByteArray>
#include <QFileInfoList>
#include <QString>

#include <atomic>
#include <optional>

// An event's length, two ways: estimated from its camera files' names (a full minute for every
// minute named; no file opened) and measured as the viewer measures it (the minutes' lengths
// that the files' headers give, laid end to end). Plain functions, safe on any thread; measure()
// blocks on file access, so callers run it off the GUI thread.
namespace eventlength
{

// One full minute per distinct minute key ("yyyy-MM-dd_HH-mm") among the .mp4/.mov entries, so
// all cameras of a minute count once; none without any.
std::optional<double> estimate(const QFileInfoList &entries);

// What a measured length depends on: the camera files' names, sizes and modification times
// (entries in any order). Equal signatures: the same files, so the same length.
QByteArray filesSignature(const QFileInfoList &entries);

// Reads the header of every camera file of the event folder (CameraSources::minuteLengths,
// through MediaProbe's cache) and adds up the minutes' lengths. None when no file has a length,
// or when `cancel` is set before the work ends.
std::optional<double> measure(const QString &eventFolder, const std::atomic<bool> *cancel = nullptr);

// A length measured, with the signature of the files it was measured from.
struct Measured {
    QByteArray signature;
    double seconds = 0;
};

} // namespace eventlength
