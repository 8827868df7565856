#include "viewer/export/ExportColorGrade.h"

#include "platform/imaging/ColorCube.h"

namespace
{
// 2^16 entries of 8 bytes: half a megabyte, within a core's own cache.
constexpr int kMemoBits = 16;

inline uint32_t slot(uint32_t pixel)
{
    return (pixel * 2654435761u) >> (32 - kMemoBits);
}
} // namespace

ExportColorGrade::ExportColorGrade(std::shared_ptr<const ColorCube> cube)
    : m_cube(std::move(cube)), m_memo(size_t(1) << kMemoBits, Entry{0, 0})
{
    // Every entry starts as "pixel 0 grades to 0": a fully transparent pixel is never graded,
    // so the empty memo already holds a true answer.
}

void ExportColorGrade::apply(QImage &picture)
{
    if (!m_cube || picture.isNull())
        return;
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) {
        m_cube->apply(picture, 1.0, nullptr, 1);
        return;
    }
    const int width = picture.width();
    if (m_misses.width() != width) {
        m_misses = QImage(width, 1, QImage::Format_ARGB32_Premultiplied);
        m_missAt.assign(size_t(width), 0);
    }
    auto *missRow = reinterpret_cast<uint32_t *>(m_misses.scanLine(0));
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<uint32_t *>(picture.scanLine(y));
        int misses = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = line[x];
            const Entry &entry = m_memo[slot(pixel)];
            if (entry.key == pixel) {
                line[x] = entry.value;
            } else {
                missRow[misses] = pixel;
                m_missAt[size_t(misses)] = x;
                ++misses;
            }
        }
        if (misses == 0)
            continue;
        // The colours not found, graded by the cube in one go and remembered.
        QImage found(reinterpret_cast<uchar *>(missRow), misses, 1, m_misses.bytesPerLine(),
                     QImage::Format_ARGB32_Premultiplied); // a view of the first `misses`, no copy
        m_cube->applyRows(found, 1.0, 0, 1);
        for (int i = 0; i < misses; ++i) {
            const int x = m_missAt[size_t(i)];
            const uint32_t pixel = line[x];
            const uint32_t graded = missRow[i];
            m_memo[slot(pixel)] = Entry{pixel, graded};
            line[x] = graded;
        }
    }
}
