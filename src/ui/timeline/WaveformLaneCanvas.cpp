/*
 * Draws the waveform of one audio lane from a borrowed peak table. samples walks the canvas one
 * point at a time and asks timelineToFileTime for the file times at the point's two edges. It then
 * takes the loudest peak in the buckets bucketRange picks between those times. columns smooths the
 * levels with their neighbours into heights, and draw fills them as rectangles in two colour
 * batches; every draw recomputes all of this from the current fields.
 */
#include "ui/timeline/WaveformLaneCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

std::pair<long, long> WaveformLaneCanvas::bucketRange(double t0, double t1, double bucketSeconds, long count)
{
    // A file longer than the table (it holds at most 20,000 buckets) or a time before the file
    // would index outside it; such times read the nearest end of the table.
    const long last = std::max(count - 1, 0L);
    const auto bucketOf = [&](double t) -> long {
        const double b = std::trunc(t / bucketSeconds);
        // !(b > 0) sends negative times, zero and NaN to bucket 0.
        if (!(b > 0))
            return 0;
        return b >= double(last) ? last : long(b);
    };
    const long first = bucketOf(std::min(t0, t1));
    // Reaches one bucket past the later time's bucket, capped at the table's end; for example,
    // bucketSeconds 0.01 with times 1.234 and 1.245 reads buckets 123 to 125.
    long end = std::min(bucketOf(std::max(t0, t1)) + 1, last);
    end = std::max(end, first);
    // A span of 4096 or more is cut to first + 4095, so no sample reads more than
    // kMaxBucketsPerSample buckets.
    if (end - first >= kMaxBucketsPerSample)
        end = first + kMaxBucketsPerSample - 1;
    return {first, end};
}

std::vector<WaveformLaneCanvas::Sample> WaveformLaneCanvas::samples(double W, double H) const
{
    std::vector<Sample> out;
    // Returns no samples when the canvas is too small, the table is missing or empty, the bucket
    // length is not positive or there is no mapping.
    if (!(W > 2) || !(H > 2) || !peaks || peaks->empty() || !(bucketSeconds > 0) || !timelineToFileTime)
        return out;
    const double C = clipWidth.value_or(W);
    const long n = long(peaks->size());
    out.reserve(size_t(W));
    for (double x = 0; x < W; x += 1) {
        const double u = x - overflowMargin;
        const std::optional<double> t0 = timelineToFileTime(u, C);
        // A point the mapping cannot place is skipped, so the samples may have gaps and fewer than
        // W entries.
        if (!t0)
            continue;
        // When the right edge has no time, the sample reads only the bucket of its left edge.
        const double t1 = timelineToFileTime(u + 1, C).value_or(*t0);
        const auto [first, last] = bucketRange(*t0, t1, bucketSeconds, n);
        float p = 0;
        for (long i = first; i <= last; ++i)
            p = std::max(p, (*peaks)[size_t(i)]);
        const double q = p <= 0 ? 0.0 : std::min(double(p), 1.0);
        // A sample is dim only when a dim colour exists and its lane x lies outside 0 to C - 1.
        const bool dim = dimColor && (u < 0 || u > C - 1);
        // The exponent 0.6 lifts quiet peaks: a level of 0.1 becomes about 0.25.
        out.push_back({x, std::pow(q, 0.6), dim});
    }
    return out;
}

std::vector<WaveformLaneCanvas::Column> WaveformLaneCanvas::columns(double W, double H) const
{
    const std::vector<Sample> s = samples(W, H);
    std::vector<Column> out;
    out.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const double prev = s[i == 0 ? 0 : i - 1].level;
        const double next = s[i + 1 == n ? n - 1 : i + 1].level;
        // The first and last samples repeat their own level in place of the missing neighbour; for
        // example, H 40 and levels 0.2, 0.6 and 0.4 give (0.2 + 1.2 + 0.4) / 4 × 38 ≈ 17.1.
        out.push_back({s[i].x, std::max((H - 2) * (prev + 2 * s[i].level + next) / 4, 2.0), s[i].dim});
    }
    return out;
}

void WaveformLaneCanvas::draw(QPainter &painter, double W, double H) const
{
    const std::vector<Column> cols = columns(W, H);
    // Fewer than two columns draw nothing.
    if (cols.size() < 2)
        return;
    // Unsmoothed rectangles filled in two batches cost a fraction of an antialiased outline and
    // look the same at one column per point.
    std::vector<QRectF> main, dim;
    main.reserve(cols.size());
    for (const Column &c : cols)
        (c.dim ? dim : main).emplace_back(c.x, H / 2 - c.height / 2, 1.0, c.height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRects(main.data(), int(main.size()));
    if (dimColor && !dim.empty()) {
        painter.setBrush(*dimColor);
        painter.drawRects(dim.data(), int(dim.size()));
    }
    painter.restore();
}
