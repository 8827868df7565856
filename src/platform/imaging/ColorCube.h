#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class QThreadPool;

// A 3D colour look-up table ready to grade pictures: trilinear interpolation on the sRGB-encoded
// channel values (the values as stored in 8-bit pictures), then an optional dissolve back
// towards the source by an intensity, also on the encoded values.
//
// Immutable once made; share it (std::shared_ptr<const ColorCube>) between threads freely.
class ColorCube
{
  public:
    // Builds a cube from dimension^3 RGBA float entries (alpha ignored), red index fastest,
    // then green, then blue (the order of a .cube file). Output values are clamped to 0..1 and
    // non-finite ones count as 0. Null when dimension < 2, dimension > 256 or the entry count
    // is short.
    static std::shared_ptr<const ColorCube> fromRGBA(int dimension, const float *rgba, size_t entryCount);
    // The same from the bytes of a parsed table (dimension^3 * 16 bytes of native floats).
    static std::shared_ptr<const ColorCube> fromCubeData(int dimension, const QByteArray &cubeData);
    // The identity table of a dimension (tests and benchmarks).
    static std::shared_ptr<const ColorCube> identity(int dimension);

    int dimension() const { return m_dimension; }

    // Grades rows [firstRow, endRow) of a 32-bit picture in place (Format_RGB32, ARGB32 or
    // ARGB32_Premultiplied; premultiplied pixels are graded on their straight colour). At
    // intensity >= 0.999 the graded colour is the result; below, result = graded * intensity
    // + source * (1 - intensity). Intensity is clamped to 0..1. Thread-safe for disjoint rows.
    void applyRows(QImage &picture, double intensity, int firstRow, int endRow) const;

    // Grades a whole picture, converting other formats to ARGB32_Premultiplied first. Rows are
    // split in bands over the pool (the program's own, never Qt's global one, when null; see
    // RowBands.h); maxThreads 1 stays on the calling thread. Blocks until done.
    void apply(QImage &picture, double intensity, QThreadPool *pool = nullptr, int maxThreads = 0) const;

  private:
    ColorCube() = default;
    void gradeRows(uchar *bits, qsizetype bytesPerLine, int width, bool premultiplied, double intensity,
                   int firstRow, int endRow) const;

    int m_dimension = 0;
    // Lattice points in 0..255, red index fastest; the fourth lane pads to a vector.
    struct alignas(16) Lattice {
        float v[4];
    };
    std::vector<Lattice> m_table;
    // Per 8-bit value: the weight of the upper lattice point.
    float m_fraction[256] = {};
    // The lower lattice index of a value as an offset into the table, per axis.
    uint32_t m_offsetR[256] = {};
    uint32_t m_offsetG[256] = {};
    uint32_t m_offsetB[256] = {};
};
