/*
 * Builds a three-dimensional colour lookup table from float RGBA lattice data and grades 32-bit
 * images through it by trilinear interpolation. The factories check the dimension (2 to 256) and
 * the data size, clamp channels to 0–1, scale them to 0–255, and precompute the lattice offset and
 * fraction for each byte value, so the per-pixel loop needs no division. apply() converts other
 * formats, detaches the buffer once and hands disjoint row bands to gradeRows(). Intensity blends
 * each pixel between its source and graded colour.
 */
#include "platform/imaging/ColorCube.h"

#include "platform/imaging/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool isGradable(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

std::shared_ptr<const ColorCube> ColorCube::fromRGBA(int dimension, const float *rgba, size_t entryCount)
{
    if (dimension < 2 || dimension > 256 || !rgba)
        return nullptr;
    const size_t n = size_t(dimension) * size_t(dimension) * size_t(dimension);
    // A buffer shorter than d³ RGBA quadruples is refused; entries past d³ are ignored.
    if (entryCount < n)
        return nullptr;
    std::shared_ptr<ColorCube> cube(new ColorCube);
    cube->m_dimension = dimension;
    cube->m_table.resize(n);
    // Lattice index is r + g·d + b·d², red varying fastest; non-finite channels become 0, and the
    // fourth lane is zeroed and stays zero through interpolation, since alpha comes from the
    // source pixel.
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = rgba[i * 4 + size_t(c)];
            cube->m_table[i].v[c] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f : 0.0f;
        }
        cube->m_table[i].v[3] = 0.0f;
    }
    // For each byte value, the lower lattice cell and the fraction inside it. With dimension 17, v
    // = 128 gives position 2048/255 ≈ 8.03, lower 8 and fraction ≈ 0.03; v = 255 gives position
    // 16, clamped to lower 15 with fraction 1, so the upper neighbour lower + 1 stays inside the
    // table.
    for (int v = 0; v < 256; ++v) {
        const double position = double(v) * (dimension - 1) / 255.0;
        int lower = int(std::floor(position));
        if (lower >= dimension - 1)
            lower = dimension - 2;
        cube->m_fraction[v] = float(position - lower);
        cube->m_offsetR[v] = uint32_t(lower);
        cube->m_offsetG[v] = uint32_t(lower * dimension);
        cube->m_offsetB[v] = uint32_t(lower * dimension * dimension);
    }
    return cube;
}

std::shared_ptr<const ColorCube> ColorCube::fromCubeData(int dimension, const QByteArray &cubeData)
{
    if (dimension < 2 || dimension > 256)
        return nullptr;
    const size_t n = size_t(dimension) * size_t(dimension) * size_t(dimension);
    // The bytes must hold at least d³ × 4 floats, sixteen bytes per entry.
    if (size_t(cubeData.size()) < n * 4 * sizeof(float))
        return nullptr;
    // QByteArray data is aligned for floats, so the bytes are read in place; large tables are
    // not copied twice.
    if (reinterpret_cast<uintptr_t>(cubeData.constData()) % alignof(float) == 0)
        return fromRGBA(dimension, reinterpret_cast<const float *>(cubeData.constData()), n);
    // Unaligned bytes are first copied into a float vector, so fromRGBA() never reads a misaligned
    // float.
    std::vector<float> values(n * 4);
    std::memcpy(values.data(), cubeData.constData(), n * 4 * sizeof(float));
    return fromRGBA(dimension, values.data(), n);
}

std::shared_ptr<const ColorCube> ColorCube::identity(int dimension)
{
    if (dimension < 2 || dimension > 256)
        return nullptr;
    const size_t d = size_t(dimension);
    std::vector<float> values(d * d * d * 4);
    size_t i = 0;
    // Blue outermost and red innermost matches the red-fastest layout, so each entry maps its own
    // lattice colour to itself.
    for (size_t b = 0; b < d; ++b)
        for (size_t g = 0; g < d; ++g)
            for (size_t r = 0; r < d; ++r, ++i) {
                values[i * 4 + 0] = float(r) / float(d - 1);
                values[i * 4 + 1] = float(g) / float(d - 1);
                values[i * 4 + 2] = float(b) / float(d - 1);
                values[i * 4 + 3] = 1.0f;
            }
    return fromRGBA(dimension, values.data(), d * d * d);
}

void ColorCube::applyRows(QImage &picture, double intensity, int firstRow, int endRow) const
{
    if (!isGradable(picture.format()))
        return;
    // Rows are clamped to the picture; an empty or inverted range grades nothing. Unlike apply(),
    // unsupported formats are left untouched here.
    firstRow = std::max(0, firstRow);
    endRow = std::min(picture.height(), endRow);
    gradeRows(picture.bits(), picture.bytesPerLine(), picture.width(),
              picture.format() == QImage::Format_ARGB32_Premultiplied, intensity, firstRow, endRow);
}

void ColorCube::gradeRows(uchar *bits, qsizetype bytesPerLine, int width, bool premultiplied,
                          double intensity, int firstRow, int endRow) const
{
    // Four-lane vectors: the three channels of a lattice point interpolate together.
    typedef float v4 __attribute__((vector_size(16)));
    // NaN or infinite intensity becomes 0 and the rest is clamped to 0–1; from 0.999 upwards the
    // blend with the source is skipped.
    const float weight = float(std::clamp(std::isfinite(intensity) ? intensity : 0.0, 0.0, 1.0));
    const bool dissolve = weight < 0.999f;
    const size_t d = size_t(m_dimension);
    const size_t strideG = d;
    const size_t strideB = d * d;
    const v4 *table = reinterpret_cast<const v4 *>(m_table.data());
    for (int y = firstRow; y < endRow; ++y) {
        auto *line = reinterpret_cast<QRgb *>(bits + qsizetype(y) * bytesPerLine);
        for (int x = 0; x < width; ++x) {
            QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Fully transparent premultiplied pixels are skipped; partial alpha is unpremultiplied
            // so the lookup sees straight colour, and is premultiplied again after grading.
            if (premultiplied && alpha == 0)
                continue;
            if (premultiplied && alpha != 255)
                pixel = qUnpremultiply(pixel);
            const int r = qRed(pixel);
            const int g = qGreen(pixel);
            const int b = qBlue(pixel);
            const float fr = m_fraction[r];
            const float fg = m_fraction[g];
            const float fb = m_fraction[b];
            // p000 is the lower corner and p000[1] its red neighbour; strideG and strideB step one
            // cell along green and blue. Interpolation runs along red, then green, then blue.
            const v4 *p000 = table + (m_offsetR[r] + m_offsetG[g] + m_offsetB[b]);
            const v4 *p010 = p000 + strideG;
            const v4 *p001 = p000 + strideB;
            const v4 *p011 = p001 + strideG;
            const v4 c00 = p000[0] + (p000[1] - p000[0]) * fr;
            const v4 c10 = p010[0] + (p010[1] - p010[0]) * fr;
            const v4 c01 = p001[0] + (p001[1] - p001[0]) * fr;
            const v4 c11 = p011[0] + (p011[1] - p011[0]) * fr;
            const v4 c0 = c00 + (c10 - c00) * fg;
            const v4 c1 = c01 + (c11 - c01) * fg;
            v4 out = c0 + (c1 - c0) * fb;
            if (dissolve) {
                const v4 source = {float(r), float(g), float(b), 0.0f};
                out = source + (out - source) * weight;
            }
            typedef int v4i __attribute__((vector_size(16)));
            // Adding 0.5 before truncating to int rounds each channel to the nearest integer.
            const v4i bytes = __builtin_convertvector(out + 0.5f, v4i);
            QRgb graded = qRgba(bytes[0], bytes[1], bytes[2], alpha);
            if (premultiplied && alpha != 255)
                graded = qPremultiply(graded);
            line[x] = graded;
        }
    }
}

void ColorCube::apply(QImage &picture, double intensity, QThreadPool *pool, int maxThreads) const
{
    if (picture.isNull())
        return;
    // Converting to premultiplied ARGB32 means apply() always grades, but the caller's picture
    // changes format.
    if (!isGradable(picture.format()))
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Detach once here; the bands write into disjoint rows of the one buffer.
    uchar *bits = picture.bits();
    const qsizetype bytesPerLine = picture.bytesPerLine();
    const int width = picture.width();
    const bool premultiplied = picture.format() == QImage::Format_ARGB32_Premultiplied;
    // Each band gets a half-open row range, which gradeRows() walks with y < endRow.
    rowbands::run(picture.height(), pool, maxThreads, [&](int firstRow, int endRow) {
        gradeRows(bits, bytesPerLine, width, premultiplied, intensity, firstRow, endRow);
    });
}
