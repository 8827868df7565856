/*
 * Checks that MediaProbe reads duration, frame rate, size, rotation and codec from generated
 * camera files. When a video is asked for, it must refuse text, audio, a directory, a FIFO and a
 * missing path, while the audio kind accepts a WAV file. It also checks a cache keyed by path and
 * file stamp, whose hits show through openCount. Each test clears that shared cache first and
 * writes its files into a fresh temporary directory.
 */
#include "platform/MediaProbe.h"

#include "sample/SampleFootage.h"
#include "support/Mp4Remux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace media_probe_test
{

namespace
{

class MediaProbeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The probe cache outlives a single test, so clearing it keeps earlier entries from
        // answering this test's probes.
        MediaProbe::clearCache();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString writeVideo(const QString &name, double fps, int frames) const
    {
        sample::FileSpec spec;
        spec.size = QSize(160, 120);
        spec.fps = fps;
        spec.frames = frames;
        QString error;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(sample::writeCameraFile(path(name), spec, &error)) << error.toStdString();
        return path(name);
    }
    void writeBytes(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

// A PCM WAV file of the given length: 8 kHz, mono, 16 bit, silence.
QByteArray wavBytes(int milliseconds)
{
    // 8000 samples a second at 2 bytes per mono 16-bit sample, so 1000 ms gives 16000 data bytes.
    const quint32 dataSize = quint32(8000 * 2 * milliseconds / 1000);
    QByteArray bytes;
    // WAV fields are little-endian. Each lambda converts v in place and appends its bytes.
    auto u32 = [&](quint32 v) { bytes.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&](quint16 v) { bytes.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    bytes.append("RIFF");
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the fmt chunk
    // and 8 for the data header make 36, plus the data.
    u32(36 + dataSize);
    bytes.append("WAVEfmt ");
    u32(16);
    // Format tag 1 (PCM), then a channel count of 1.
    u16(1);
    u16(1);
    u32(8000);
    // The byte rate is 8000 × 2, followed by a block alignment of 2 bytes and 16 bits per sample.
    u32(16000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataSize);
    bytes.append(QByteArray(int(dataSize), '\0'));
    return bytes;
}

TEST_F(MediaProbeTest, ReadsTheHeaderOfACameraFile)
{
    const QString file = writeVideo("clip.mp4", 25, 50);
    const MediaInfo info = MediaProbe::probe(file);
    EXPECT_TRUE(info.opened);
    EXPECT_TRUE(info.hasVideo);
    // 50 frames at 25 fps last exactly 2 seconds.
    EXPECT_EQ(info.duration, MediaTime(2, 1));
    EXPECT_NE(info.duration.timescale(), 0);
    EXPECT_FALSE(info.duration.flags() & MediaTime::HasBeenRounded);
    EXPECT_DOUBLE_EQ(info.nominalFrameRate, 25.0);
    EXPECT_EQ(info.naturalSize, QSize(160, 120));
    EXPECT_EQ(info.rotationDegrees, 0);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(MediaProbe::duration(file), MediaTime(2, 1));
    // The same facts through the audio whitelist, which includes the mov family.
    EXPECT_EQ(MediaProbe::probe(file, MediaProbe::Kind::Audio).duration, MediaTime(2, 1));
}

TEST_F(MediaProbeTest, ReadsTheRotationOfTheDisplayMatrix)
{
    const QString source = writeVideo("source.mp4", 10, 10);
    struct Case {
        double clockwise;
        int expected;
    };
    // Clockwise angles map into 0 to 359, so -90 reads back as 270.
    for (const Case c : {Case{0, 0}, Case{90, 90}, Case{-90, 270}, Case{180, 180}}) {
        SCOPED_TRACE(c.clockwise);
        const QString target = path(QStringLiteral("rotated%1.mp4").arg(c.expected));
        ASSERT_TRUE(remuxWithRotation(source, target, c.clockwise));
        EXPECT_EQ(MediaProbe::probe(target).rotationDegrees, c.expected);
    }
}

TEST_F(MediaProbeTest, RefusesWhatIsNotASafeVideoFile)
{
    writeBytes("text.mp4", "This is a note, not a movie.\n");
    writeBytes("sound.wav", wavBytes(1000));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mp4"));
    ASSERT_EQ(::mkfifo(path("fifo.mp4").toLocal8Bit().constData(), 0600), 0);
    for (const char *name : {"text.mp4", "sound.wav", "folder.mp4", "fifo.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        const MediaInfo info = MediaProbe::probe(path(name));
        EXPECT_FALSE(info.opened);
        EXPECT_FALSE(info.hasVideo);
        EXPECT_FALSE(info.duration.isValid());
    }
    // Audio files pass the audio whitelist only.
    const MediaInfo audio = MediaProbe::probe(path("sound.wav"), MediaProbe::Kind::Audio);
    EXPECT_TRUE(audio.opened);
    EXPECT_FALSE(audio.hasVideo);
    EXPECT_EQ(audio.duration, MediaTime(1, 1));
    EXPECT_FALSE(MediaProbe::probe(path("text.mp4"), MediaProbe::Kind::Audio).opened);
}

TEST_F(MediaProbeTest, CachesByPathAndFileStamp)
{
    const QString file = writeVideo("clip.mp4", 20, 40);
    // openCount only grows across tests, so each check is taken relative to this starting value.
    const int before = MediaProbe::openCount();
    EXPECT_EQ(MediaProbe::duration(file), MediaTime(2, 1));
    EXPECT_EQ(MediaProbe::duration(file), MediaTime(2, 1));
    EXPECT_EQ(MediaProbe::openCount(), before + 1);

    // Rewritten in place with another length: the stamp changes, so it is read again.
    ASSERT_TRUE(QFile::remove(file));
    writeVideo("clip.mp4", 20, 60);
    // 60 frames at 20 fps give 3 seconds; the old 2-second answer must not come back from the
    // cache.
    EXPECT_EQ(MediaProbe::duration(file), MediaTime(3, 1));
    EXPECT_EQ(MediaProbe::openCount(), before + 2);

    // With the cache cleared, the unchanged file is opened again.
    MediaProbe::clearCache();
    EXPECT_EQ(MediaProbe::duration(file), MediaTime(3, 1));
    EXPECT_EQ(MediaProbe::openCount(), before + 3);
}

} // namespace

} // namespace media_probe_test
