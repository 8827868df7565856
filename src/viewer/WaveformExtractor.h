#pragma once

#include "viewer/AudioWaveformData.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// Builds AudioWaveformData from an audio file: decoded at 44100 Hz float32 with its own channels,
// every sample of a frame counted in the bucket of the frame's time.
//
// Blocking (reads and decodes the whole file): worker threads only. Memory is bounded by the
// bucket count, at most 20000, whatever the file's length.
namespace WaveformExtractor
{
constexpr double kBucketMs = 50;
constexpr int kMaxBuckets = 20000;
constexpr int kRate = 44100;
constexpr float kSoundThreshold = 0.015f;

// Absent, with a short reason in *error, when the file cannot be opened, holds no audio, states
// a sample rate outside 8 kHz-384 kHz, has no positive finite length, or its stream breaks off
// part-way or ends well before its stated length (a file cut short is not a short file). The
// work ends at the stated length: samples past it are not read. `cancel` is polled between
// blocks; a cancelled extraction gives absent.
std::optional<AudioWaveformData> extract(const QString &path, double bucketMs = kBucketMs,
                                         const std::atomic<bool> *cancel = nullptr, QString *error = nullptr);

// The pieces of the summary, for files and for tests.
int bucketCount(double duration, double bucketSeconds);
int bucketOf(int64_t frame, double bucketSeconds, int count);
// b × (first bucket whose peak reaches the threshold, or the count); 0 below 0.5 s, at most 10.
double leadingSilence(const std::vector<float> &peaks, double bucketSeconds);

// The standardised path used as the summary's key: an absolute, cleaned path (no "." or ".."
// components, no doubled or trailing slashes); links are not resolved.
QString standardizedPath(const QString &path);
} // namespace WaveformExtractor
