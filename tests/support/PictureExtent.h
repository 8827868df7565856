#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// Where a camera's picture lies in a frame, read from the pixels alone: the span of rows and of
// columns of which a tenth or more of the pixels stand above the black of bars. Sample footage is
// never that dark over a whole row or column (its darkest luma is well above black, and the codes
// drawn in its top corners leave most of a row to the picture), so the span is the picture however
// it was scaled, and its width over its height is the proportion the picture was shown in. A mean
// would not do: the codes' dark blocks are as black as a bar and can pull a dim row's mean under.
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
            const int lit = qGray(line[x]) > threshold ? 1 : 0;
            rows[size_t(y)] += lit;
            columns[size_t(x)] += lit;
        }
    }
    auto span = [](const std::vector<long> &sums, long count) {
        int first = -1, last = -1;
        for (int i = 0; i < int(sums.size()); ++i)
            if (sums[size_t(i)] * 10 >= count) {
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
