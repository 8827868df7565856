#pragma once

#include "model/AudioSegment.h"
#include "viewer/AudioWaveformData.h"

#include <QString>

#include <optional>

// The loudness rules of voice-over normalisation, pure: the level of the part of a file a
// segment plays, measured from its waveform buckets, and the gain that brings it to a target.
namespace AudioLevels
{
constexpr double kSilenceFloor = 1e-7;
constexpr double kFloorDB = -140;
constexpr double kTooQuietDB = -60;
constexpr double kPeakCeiling = 0.8912509381337456; // -1 dBFS
constexpr double kMinGain = 0.02;
constexpr double kMaxGain = 20;
constexpr double kTargetDBFS = -14;

struct Level {
    double loudnessDB = kFloorDB; // RMS of the sounding buckets
    double peakDB = kFloorDB;     // the loudest bucket's peak
};

// The level of [playFrom, playFrom + max(duration, 0.01)] clipped to the file; buckets whose
// RMS and peak are both 0 are silence and do not count. Absent when nothing sounds there.
std::optional<Level> segmentLevel(const AudioWaveformData &waveform, double playFrom, double duration);
// The cache key of a segment's level: id|playFrom|duration|relativePath.
QString levelKey(const AudioSegment &segment);

// The gain towards the target: wanted = 10^(target/20) / 10^(loudness/20), limited so the loudest
// bucket lands at -1 dBFS (the ceiling divided by the peak, for every peak above 0). Absent when
// the level is too quiet (at or below -60 dB) or the gain is not a finite number above 0.
std::optional<double> normalizationGain(const Level &level, double targetDBFS = kTargetDBFS);
// The gain actually written: clamped to 0.02...20.
double appliedGain(double gain);
// The gain in dB stored in the segment: 20·log10 of the applied gain.
double appliedGainDB(double gain);

double toDB(double linear);
} // namespace AudioLevels
