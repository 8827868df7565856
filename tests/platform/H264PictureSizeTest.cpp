// The picture size of H.264 streams read from their parameter sets, checked against what the
// encoder was asked for and what the decoder makes.

#include "platform/media/H264PictureSize.h"
#include "platform/media/MediaReader.h"

#include "sample/SampleFootage.h"
#include "support/Mp4Damage.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace h264_picture_size_test
{

namespace
{
// The content of the avcC box of a file's first sample entry.
QByteArray decoderConfiguration(const QByteArray &file)
{
    const std::optional<qsizetype> stsd =
        mp4damage::findBox(file, QStringLiteral("moov/trak/mdia/minf/stbl/stsd"));
    if (!stsd)
        return {};
    const qsizetype at = file.indexOf("avcC", *stsd);
    if (at < 4)
        return {};
    const uint32_t size = mp4damage::readBe32(file, at - 4);
    return file.mid(at + 4, qsizetype(size) - 8);
}

std::span<const uint8_t> span(const QByteArray &bytes)
{
    return {reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())};
}
} // namespace

TEST(H264PictureSize, EncodedSizesAreReadBackWithTheirCroppingAsTheDecoderMakesThem)
{
    QTemporaryDir dir;
    // Sizes that are whole macroblocks, and sizes the encoder crops from the macroblocks.
    for (const QSize size :
         {QSize(160, 120), QSize(16, 16), QSize(322, 182), QSize(1280, 960), QSize(34, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        sample::FileSpec spec;
        spec.size = size;
        spec.frames = 2;
        const QString path = dir.filePath(QStringLiteral("%1x%2.mp4").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(sample::writeCameraFile(path, spec));
        const QByteArray avcC = decoderConfiguration(mp4damage::readAll(path));
        ASSERT_FALSE(avcC.isEmpty());
        EXPECT_EQ(H264PictureSize::fromDecoderConfiguration(span(avcC)), size);
        auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
        ASSERT_TRUE(reader);
        const AVFrame *frame = reader->nextVideoFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(QSize(frame->width, frame->height), size);
    }
}

TEST(H264PictureSize, DamagedOrForeignBytesReadAsNone)
{
    QTemporaryDir dir;
    sample::FileSpec spec;
    spec.frames = 1;
    const QString path = dir.filePath(QStringLiteral("a.mp4"));
    ASSERT_TRUE(sample::writeCameraFile(path, spec));
    const QByteArray avcC = decoderConfiguration(mp4damage::readAll(path));
    ASSERT_GE(avcC.size(), 12);
    QByteArray otherNal = avcC;
    otherNal[8] = char(0x68); // a picture parameter set where the sequence one belongs
    QByteArray longerThanItIs = avcC;
    longerThanItIs[6] = char(0x7F);
    QByteArray noSets = avcC;
    noSets[5] = char(0xE0);
    const QByteArray cases[] = {QByteArray(),   avcC.left(7), avcC.left(12),          otherNal,
                                longerThanItIs, noSets,       QByteArray(64, '\xFF'), QByteArray(64, '\0')};
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(H264PictureSize::fromDecoderConfiguration(span(bytes))) << bytes.toHex().toStdString();
    // Every prefix of the record is read without reading past it.
    for (qsizetype n = 0; n < avcC.size(); ++n)
        (void)H264PictureSize::fromDecoderConfiguration(span(avcC.left(n)));
}

} // namespace h264_picture_size_test
