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
        if (!(b > 0))
            return 0;
        return b >= double(last) ? last : long(b);
    };
    const long first = bucketOf(std::min(t0, t1));
    long end = std::min(bucketOf(std::max(t0, t1)) + 1, last);
    end = std::max(end, first);
    if (end - first >= kMaxBucketsPerSample)
        end = first + kMaxBucketsPerSample - 1;
    return {first, end};
}

std::vector<WaveformLaneCanvas::Sample> WaveformLaneCanvas::samples(double W, double H) const
{
    std::vector<Sample> out;
    if (!(W > 2) || !(H > 2) || !peaks || peaks->empty() || !(bucketSeconds > 0) || !timelineToFileTime)
        return out;
    const double C = clipWidth.value_or(W);
    const long n = long(peaks->size());
    out.reserve(size_t(W));
    for (double x = 0; x < W; x += 1) {
        const double u = x - overflowMargin;
        const std::optional<double> t0 = timelineToFileTime(u, C);
        if (!t0)
            continue;
        const double t1 = timelineToFileTime(u + 1, C).value_or(*t0);
        const auto [first, last] = bucketRange(*t0, t1, bucketSeconds, n);
        float p = 0;
        for (long i = first; i <= last; ++i)
            p = std::max(p, (*peaks)[size_t(i)]);
        const double q = p <= 0 ? 0.0 : std::min(double(p), 1.0);
        const bool dim = dimColor && (u < 0 || u > C - 1);
        out.push_back({x, std::pow(q, 0.6), dim});
    }
    return out;
}

std::pair<QPainterPath, QPainterPath> WaveformLaneCanvas::shapes(double W, double H) const
{
    std::pair<QPainterPath, QPainterPath> out;
    const std::vector<Sample> s = samples(W, H);
    if (s.empty())
        return out;
    const size_t n = s.size();
    std::vector<double> h(n);
    for (size_t i = 0; i < n; ++i) {
        const double prev = s[i == 0 ? 0 : i - 1].level;
        const double next = s[i + 1 == n ? n - 1 : i + 1].level;
        h[i] = std::max((H - 2) * (prev + 2 * s[i].level + next) / 4, 2.0);
    }
    size_t runStart = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (i < n && s[i].dim == s[runStart].dim)
            continue;
        QPainterPath fig;
        fig.moveTo(s[runStart].x, H / 2 - h[runStart] / 2);
        for (size_t k = runStart + 1; k < i; ++k)
            fig.lineTo(s[k].x, H / 2 - h[k] / 2);
        for (size_t k = i; k-- > runStart;)
            fig.lineTo(s[k].x, H / 2 + h[k] / 2);
        fig.closeSubpath();
        (s[runStart].dim ? out.second : out.first).addPath(fig);
        runStart = i;
    }
    return out;
}

void WaveformLaneCanvas::draw(QPainter &painter, double W, double H) const
{
    const std::vector<Sample> s = samples(W, H);
    if (s.size() < 2)
        return;
    // The figures' outline at one sample per point is a column per sample: filled as unsmoothed
    // rectangles in two batches it looks the same and costs a fraction of an antialiased path.
    std::vector<QRectF> main, dim;
    main.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        const double prev = s[i == 0 ? 0 : i - 1].level;
        const double next = s[i + 1 == n ? n - 1 : i + 1].level;
        const double h = std::max((H - 2) * (prev + 2 * s[i].level + next) / 4, 2.0);
        (s[i].dim ? dim : main).emplace_back(s[i].x, H / 2 - h / 2, 1.0, h);
    }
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
