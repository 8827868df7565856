#pragma once

#include <QMetaType>
#include <QString>

#include <vector>

// The waveform summary of one audio file: per bucket of `bucketSeconds` the largest absolute
// sample and the RMS of its samples (float32 PCM, full scale 1.0), the file's length and the
// seconds of silence it starts with. Bucket k covers [k·b, (k+1)·b); the last bucket also takes
// every later sample. Plain value; equal when all fields are.
struct AudioWaveformData {
    QString urlPath; // the standardised path of the file
    double duration = 0;
    double bucketSeconds = 0.05;
    std::vector<float> peaks;
    std::vector<float> rms;
    double leadingSilence = 0;

    friend bool operator==(const AudioWaveformData &, const AudioWaveformData &) = default;
};

Q_DECLARE_METATYPE(AudioWaveformData)
