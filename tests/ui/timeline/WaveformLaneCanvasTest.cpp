#include "ui/timeline/WaveformLaneCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace waveform_lane_canvas_test
{

namespace
{
WaveformLaneCanvas canvasOver(const std::vector<float> &peaks,
                              std::function<std::optional<double>(double, double)> map)
{
    WaveformLaneCanvas c;
    c.peaks = &peaks;
    c.bucketSeconds = 0.05;
    c.timelineToFileTime = std::move(map);
    c.color = Qt::white;
    return c;
}

// The tallest drawn column among the main (or the dim) ones, 0 without any.
double tallestCanvasColumn(const std::vector<WaveformLaneCanvas::Column> &columns, bool dim = false)
{
    double h = 0;
    for (const WaveformLaneCanvas::Column &c : columns)
        if (c.dim == dim)
            h = std::max(h, c.height);
    return h;
}

// The x of the first and the last of the main (or the dim) columns.
std::pair<double, double> canvasColumnSpan(const std::vector<WaveformLaneCanvas::Column> &columns, bool dim)
{
    std::pair<double, double> span{1e9, -1e9};
    for (const WaveformLaneCanvas::Column &c : columns)
        if (c.dim == dim)
            span = {std::min(span.first, c.x), std::max(span.second, c.x)};
    return span;
}
} // namespace

TEST(WaveformLaneCanvas, BucketRangesStayInsideThePeakTable)
{
    struct Case {
        double t0, t1;
        long count;
        long first, last;
    } cases[] = {
        {0.12, 0.13, 10, 2, 3},   // a sample reads its bucket and the next
        {0.13, 0.12, 10, 2, 3},   // either order
        {0.46, 0.46, 10, 9, 9},   // the last bucket has no next
        {100, 100.05, 10, 9, 9},  // past the table (a file longer than 20,000 buckets)
        {1e300, 1e301, 10, 9, 9}, //
        {-1, -0.5, 10, 0, 1},     // before the file
        {std::nan(""), 0.1, 10, 0, 1},
        {0, 1000, 30000, 0, 4095}, // at most 4096 buckets per sample
        {5, 6, 1, 0, 0},           // a table of one bucket
    };
    for (const Case &c : cases) {
        const auto [first, last] = WaveformLaneCanvas::bucketRange(c.t0, c.t1, 0.05, c.count);
        EXPECT_EQ(first, c.first) << c.t0 << ".." << c.t1;
        EXPECT_EQ(last, c.last) << c.t0 << ".." << c.t1;
    }
}

TEST(WaveformLaneCanvas, TimesPastTheTableDrawTheLastBucketsLevel)
{
    // A 20,000-bucket table whose last bucket is loud; the lane shows a time far past it.
    std::vector<float> peaks(20000, 0.0f);
    peaks.back() = 1.0f;
    const WaveformLaneCanvas c = canvasOver(peaks, [](double, double) { return 1500.0; });
    const auto columns = c.columns(40, 30);
    ASSERT_EQ(columns.size(), 40u);
    EXPECT_NEAR(tallestCanvasColumn(columns), 28, 1e-9);
    EXPECT_EQ(tallestCanvasColumn(columns, true), 0);
}

TEST(WaveformLaneCanvas, LevelsAndBands)
{
    const std::vector<float> silent(100, 0.0f);
    const std::vector<float> half(100, 0.5f);
    const std::vector<float> loud(100, 3.0f);
    const auto everywhere = [](double x, double) -> std::optional<double> { return std::max(x, 0.0) * 0.01; };
    EXPECT_NEAR(tallestCanvasColumn(canvasOver(silent, everywhere).columns(50, 30)), 2, 1e-9);
    EXPECT_NEAR(tallestCanvasColumn(canvasOver(loud, everywhere).columns(50, 30)), 28, 1e-9);
    const auto samples = canvasOver(half, everywhere).samples(50, 30);
    ASSERT_EQ(samples.size(), 50u);
    EXPECT_DOUBLE_EQ(samples[10].level, 0.6597539553864471);

    EXPECT_TRUE(canvasOver(half, everywhere).samples(2, 30).empty());
    EXPECT_TRUE(canvasOver(half, everywhere).samples(50, 2).empty());
    EXPECT_TRUE(canvasOver({}, everywhere).samples(50, 30).empty());
    EXPECT_TRUE(
        canvasOver(half, [](double, double) { return std::optional<double>(); }).samples(50, 30).empty());
}

TEST(WaveformLaneCanvas, AudioBeyondTheLaneEndsIsDimmedInItsOwnFigures)
{
    const std::vector<float> half(100, 0.5f);
    WaveformLaneCanvas c = canvasOver(half, [](double, double) { return 1.0; });
    c.overflowMargin = 5;
    c.clipWidth = 10;
    c.dimColor = QColor(Qt::gray);
    const auto samples = c.samples(20, 30);
    ASSERT_EQ(samples.size(), 20u);
    int dimmed = 0;
    for (const auto &s : samples)
        dimmed += s.dim ? 1 : 0;
    EXPECT_EQ(dimmed, 10); // x 0...4 (left of the lane) and 15...19 (past its last point)
    const auto columns = c.columns(20, 30);
    EXPECT_EQ(canvasColumnSpan(columns, false), std::make_pair(5.0, 14.0));
    EXPECT_EQ(canvasColumnSpan(columns, true), std::make_pair(0.0, 19.0));
}

} // namespace waveform_lane_canvas_test
