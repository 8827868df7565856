/*
 * Checks how the export frame size is chosen and where each camera's picture goes inside it:
 * outputSize picks one size from the cameras' sizes, and fittedRect scales a picture to that frame
 * in its own shape and centres it.
 */
#include "viewer/export/ExportPictureFit.h"

#include <gtest/gtest.h>

namespace export_picture_fit_test
{

TEST(ExportPictureFit, TheLargestCameraSetsTheSizeAndTheOthersFitItInTheirOwnShape)
{
    EXPECT_EQ(ExportPictureFit::outputSize({QSize(1448, 938), QSize(2896, 1876), QSize(1448, 938)}),
              QSize(2896, 1876));
    // 1280x960 and 1600x768 have the same pixel count, 1,228,800, and the earlier one is expected;
    // the invalid first size is passed over.
    EXPECT_EQ(ExportPictureFit::outputSize({QSize(), QSize(1280, 960), QSize(1600, 768)}), QSize(1280, 960));
    // When no size has both sides above zero, the result is an invalid QSize.
    EXPECT_EQ(ExportPictureFit::outputSize({QSize(), QSize(0, 10)}), QSize());

    // Pillar case: 1876/960 scales 1280 to about 2501 wide, so (2896 − 2501)/2 ≈ 197 is the left
    // bar. Letterbox case: 1280/1920 gives a height of 720, so (960 − 720)/2 = 120. An empty
    // picture fills the whole output.
    const struct {
        QSize picture;
        QSize output;
        QRect expected;
    } cases[] = {
        {QSize(1448, 938), QSize(2896, 1876), QRect(0, 0, 2896, 1876)},   // the same shape: scaled up whole
        {QSize(182, 118), QSize(362, 234), QRect(0, 0, 362, 234)},        // off by rounding only: no bar
        {QSize(1280, 960), QSize(2896, 1876), QRect(197, 0, 2501, 1876)}, // 4:3 in a wider file: pillars
        {QSize(1920, 1080), QSize(1280, 960), QRect(0, 120, 1280, 720)},  // 16:9 in 4:3: letterbox
        {QSize(), QSize(320, 200), QRect(0, 0, 320, 200)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportPictureFit::fittedRect(c.picture, c.output), c.expected)
            << c.picture.width() << "x" << c.picture.height();
}

} // namespace export_picture_fit_test
