// Decoded frames into BGRA pictures of any width: nothing is written outside the picture.

#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "sample/SampleFootage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

namespace frame_converter_test
{

TEST(FrameConverter, PicturesOfAnyWidthStayInsideTheirBuffer)
{
    QTemporaryDir dir;
    // Widths that are not a multiple of 16 are where the converter's vector code overruns.
    for (const int width : {16, 24, 104, 120, 160, 1080}) {
        SCOPED_TRACE(width);
        sample::FileSpec spec;
        spec.size = QSize(width, 32);
        spec.fps = 10;
        spec.frames = 2;
        const QString file = dir.filePath(QStringLiteral("w%1.mp4").arg(width));
        ASSERT_TRUE(sample::writeCameraFile(file, spec));
        auto reader = MediaReader::open(file, MediaReader::Mode::Decode);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity()));
        const AVFrame *frame = reader->nextVideoFrame();
        ASSERT_TRUE(frame);

        // A picture whose rows follow each other without padding, then guard bytes.
        const int rowBytes = width * 4;
        const size_t pictureBytes = size_t(rowBytes) * 32;
        std::vector<uchar> buffer(pictureBytes + 256, 0xAB);
        QImage exact(buffer.data(), width, 32, rowBytes, QImage::Format_ARGB32_Premultiplied);
        FrameConverter converter;
        ASSERT_TRUE(converter.convert(frame, exact));
        EXPECT_TRUE(std::all_of(buffer.begin() + std::ptrdiff_t(pictureBytes), buffer.end(),
                                [](uchar b) { return b == 0xAB; }));

        // The same pixels as a conversion into a picture with room to spare.
        const int roomy = (width + 32) * 4;
        std::vector<uchar> spacious(size_t(roomy) * 33, 0);
        QImage padded(spacious.data(), width, 32, roomy, QImage::Format_ARGB32_Premultiplied);
        FrameConverter other;
        ASSERT_TRUE(other.convert(frame, padded));
        EXPECT_TRUE(exact == padded);
    }
}

} // namespace frame_converter_test
