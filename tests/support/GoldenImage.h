#pragma once

// Golden-image comparison for drawing tests.
//
// A golden is a small PNG under tests/<folder>/golden/, made by the tests' own renderer and
// checked by eye once. To regenerate them after an intended change of a drawing, run the test
// program with VP_UPDATE_GOLDEN=1, e.g.
//     VP_UPDATE_GOLDEN=1 ./build/tests/test_telemetry --gtest_filter='*Golden*'
// and look at the PNGs before committing them.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace golden
{

inline QString path(const QString &folder, const QString &name)
{
    return QStringLiteral(VP_TEST_SOURCE_DIR "/") + folder + QStringLiteral("/golden/") + name +
           QStringLiteral(".png");
}

// Fraction of pixels whose channels differ by more than `channelTolerance` (0-255).
inline double differingFraction(const QImage &a, const QImage &b, int channelTolerance)
{
    if (a.size() != b.size())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max(
                {std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                 std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            if (d > channelTolerance)
                ++differing;
        }
    }
    return double(differing) / double(std::max<qint64>(1, qint64(x.width()) * x.height()));
}

// Compares `image` with the stored golden (or writes it when VP_UPDATE_GOLDEN is set). A small
// tolerance absorbs antialiasing and font-hinting differences between machines.
inline void expectMatches(const QImage &image, const QString &folder, const QString &name,
                          double maxFraction = 0.01, int channelTolerance = 24)
{
    const QString file = path(folder, name);
    QImage plain = image;
    plain.setDevicePixelRatio(1.0);
    if (qEnvironmentVariableIsSet("VP_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(plain.save(file)) << file.toStdString();
        return;
    }
    QImage stored(file);
    ASSERT_FALSE(stored.isNull()) << "missing golden " << file.toStdString()
                                  << " (run with VP_UPDATE_GOLDEN=1 to create it)";
    const double fraction = differingFraction(plain, stored, channelTolerance);
    if (fraction > maxFraction) {
        const QString actual = QDir::temp().filePath(name + QStringLiteral("-actual.png"));
        plain.save(actual);
        ADD_FAILURE() << name.toStdString() << ": " << fraction * 100
                      << "% of pixels differ; actual saved to " << actual.toStdString();
    }
}

} // namespace golden
