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
// Blocking: worker threads only. The work is bounded whatever length a file states: the
// buckets' span (at most kMaxBuckets of them) is decoded in full; the remainder of a longer
// file, which all falls in the last bucket, is sampled in short windows found by seeking (that
// bucket's peak and RMS are then those of the windows), so a six-hour file costs little more
// than one as long as the buckets. Memory is bounded by the bucket count.
namespace WaveformExtractor
{
constexpr double kBucketMs = 50;
constexpr int kMaxBuckets = 20000;
constexpr int kRate = 44100;
constexpr float kSoundThreshold = 0.015f;
constexpr double kMaxLeadIn = 10; // seconds: leadingSilence() never says more

// Absent, with a short reason in *error, when the file cannot be opened, holds no audio, states
// a sample rate outside 8 kHz-384 kHz, has no positive finite length, holds well less than its
// stated length (a file cut short is not a short file: AudioLengthCheck), or its stream breaks
// off part-way. The work ends at the stated length: samples past it are not read. `cancel` is
// polled between blocks; a cancelled extraction gives absent. *packetsDecoded (when given)
// receives the packets decoded: the work done.
std::optional<AudioWaveformData> extract(const QString &path, double bucketMs = kBucketMs,
                                         const std::atomic<bool> *cancel = nullptr, QString *error = nullptr,
                                         int64_t *packetsDecoded = nullptr);
// The leadingSilence of extract(path) at kBucketMs, decoding only the first kMaxLeadIn seconds
// (and a bucket); absent where the file cannot be read there (one that breaks off later still
// gives it). The export's mix measures the music's lead-in with it.
std::optional<double> leadingSilenceOf(const QString &path, const std::atomic<bool> *cancel = nullptr,
                                       int64_t *packetsDecoded = nullptr);

// The pieces of the summary, for files and for tests.
int bucketCount(double duration, double bucketSeconds);
int bucketOf(int64_t frame, double bucketSeconds, int count);
// b × (first bucket whose peak reaches the threshold, or the count); 0 below 0.5 s, at most
// kMaxLeadIn.
double leadingSilence(const std::vector<float> &peaks, double bucketSeconds);

// The standardised path used as the summary's key: an absolute, cleaned path (no "." or ".."
// components, no doubled or trailing slashes); links are not resolved.
QString standardizedPath(const QString &path);
} // namespace WaveformExtractor
