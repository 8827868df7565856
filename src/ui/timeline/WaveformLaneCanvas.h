#pragma once

#include <QColor>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// The loudness envelope of one audio file in an audio lane: a filled shape mirrored about the
// centre line whose height follows the file's peaks at the times the lane's mapping gives for each
// point of width. Reads the cached peak table only (never a file); one sample per point, each
// reading at most kMaxBucketsPerSample buckets. The peak table is borrowed for the canvas's life.
struct WaveformLaneCanvas {
    static constexpr long kMaxBucketsPerSample = 4096;

    const std::vector<float> *peaks = nullptr;
    double bucketSeconds = 0;
    // File seconds shown at lane position x measured against width c, or nothing.
    std::function<std::optional<double>(double x, double c)> timelineToFileTime;
    QColor color;
    double overflowMargin = 0;       // canvas x = lane x + margin
    std::optional<double> clipWidth; // the width handed to the mapping; absent: the canvas's
    std::optional<QColor> dimColor;  // fill of the samples outside the clip region

    struct Sample {
        double x = 0;     // canvas x
        double level = 0; // amplitude 0...1 before smoothing
        bool dim = false;
    };
    // The buckets a sample spanning file times t0 and t1 reads, both inside the table of `count`
    // buckets: times before the table read its first bucket, times past it its last.
    static std::pair<long, long> bucketRange(double t0, double t1, double bucketSeconds, long count);

    std::vector<Sample> samples(double width, double height) const;

    // One drawn column per sample, 1 point wide and centred on the canvas's middle: its height is
    // the sample's level smoothed with its neighbours (weights 1, 2, 1) over height - 2 points,
    // at least 2 points.
    struct Column {
        double x = 0; // canvas x of the column's left side
        double height = 0;
        bool dim = false;
    };
    std::vector<Column> columns(double width, double height) const;
    // Fills the columns, main then dim, without antialiasing: two batched fills per frame.
    void draw(QPainter &painter, double width, double height) const;
};
