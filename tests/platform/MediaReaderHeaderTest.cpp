// A packet reader of an MP4 takes its streams from the file's header alone: it must describe
// them as a reader that decoded the first packets does, for every kind of camera file.

#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"

#include "sample/SampleFootage.h"
#include "support/CameraTone.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media_reader_header_test
{

namespace
{
QByteArray extradataOf(const AVCodecParameters *p)
{
    return QByteArray(reinterpret_cast<const char *>(p->extradata), p->extradata_size);
}
} // namespace

TEST(MediaReaderHeader, APacketReaderDescribesTheStreamsAsADecodingReaderDoes)
{
    struct Case {
        const char *name;
        QSize size;
        int bFrames;
        bool tone;
    };
    const Case cases[] = {
        {"plain camera", {160, 120}, 0, false},
        {"reordered frames", {320, 240}, 2, false},
        {"with sound", {176, 144}, 0, true},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mp4"));
        sample::FileSpec spec;
        spec.size = c.size;
        spec.frames = 40;
        spec.bFrames = c.bFrames;
        ASSERT_TRUE(sample::writeCameraFile(path, spec));
        if (c.tone) {
            ASSERT_TRUE(camera_tone::addCameraTone(path, 440, 0.3));
        }

        const auto packets = MediaReader::open(path, MediaReader::Mode::Packets);
        const auto decoding = MediaReader::open(path, MediaReader::Mode::Decode);
        ASSERT_TRUE(packets && decoding);
        const AVCodecParameters *a = packets->videoParameters();
        const AVCodecParameters *b = decoding->videoParameters();
        EXPECT_EQ(a->codec_id, b->codec_id);
        EXPECT_EQ(packets->videoSize(), QSize(c.size));
        EXPECT_EQ(packets->videoSize(), decoding->videoSize());
        EXPECT_EQ(extradataOf(a), extradataOf(b));
        EXPECT_EQ(a->profile, b->profile);
        EXPECT_EQ(a->level, b->level);
        EXPECT_EQ(packets->reordersFrames(), c.bFrames > 0);
        EXPECT_EQ(packets->reordersFrames(), decoding->reordersFrames());
        EXPECT_DOUBLE_EQ(packets->frameRate(), decoding->frameRate());
        EXPECT_EQ(packets->indexedFrameTimes().size(), size_t(spec.frames));
        EXPECT_EQ(packets->hasAudio(), c.tone);
        if (c.tone) {
            // Packet readers keep the sound; a decoding reader is for pictures only.
            const AVCodecParameters *audio = packets->audioParameters();
            EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
            EXPECT_EQ(audio->sample_rate, 48000);
            EXPECT_EQ(audio->ch_layout.nb_channels, 1);
        }
        // What the header leaves out is read from the packets, so the reader still reads them.
        const ffmpeg::PacketPtr packet(av_packet_alloc());
        int video = 0;
        while (packets->readPacket(packet.get())) {
            if (packet->stream_index == packets->videoStream()->index)
                ++video;
            av_packet_unref(packet.get());
        }
        EXPECT_EQ(video, spec.frames);
    }
}

} // namespace media_reader_header_test
