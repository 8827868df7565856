#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// Where a camera's picture lies in a frame, read from the pixels alone: the span of rows and of
// columns whose mean brightness stands above the black of bars. Sample footage is never that dark
// over a whole row or column (its darkest luma is well above black), so the span is the picture
// however it was scaled, and its width over its height is the proportion the picture was shown in.
namespace picture_extent
{

inline QRect of(const QImage &frame, int threshold = 12)
{
    if (frame.isNull())
        return {};
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    std::vector<long> rows(size_t(image.height()), 0);
    std::vector<long> columns(size_t(image.width()), 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(line[x]);
            rows[size_t(y)] += g;
            columns[size_t(x)] += g;
        }
    }
    auto span = [threshold](const std::vector<long> &sums, long count) {
        int first = -1, last = -1;
        for (int i = 0; i < int(sums.size()); ++i)
            if (sums[size_t(i)] > threshold * count) {
                if (first < 0)
                    first = i;
                last = i;
            }
        return std::pair<int, int>(first, last);
    };
    const auto [top, bottom] = span(rows, image.width());
    const auto [left, right] = span(columns, image.height());
    if (top < 0 || left < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

inline double aspect(const QRect &extent)
{
    return extent.isEmpty() ? 0.0 : double(extent.width()) / extent.height();
}

} // namespace picture_extent
