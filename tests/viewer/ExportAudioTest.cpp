// Source audio travels with its slice: copied, not encoded again.

#include "model/ExportConfiguration.h"
#include "platform/media/FFmpegPtr.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "sample/SampleFootage.h"
#include "support/CameraTone.h"
#include "viewer/export/EventExport.h"
#include "viewer/export/EventExportInputs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace export_audio_test
{

namespace
{
// Rewrites a camera file with a 440 Hz tone in an AAC track beside its unchanged video.
bool addTone(const QString &path)
{
    return camera_tone::addCameraTone(path, 440, 0.3, 64000);
}

struct AudioProbe {
    bool hasAudio = false;
    int packets = 0;
    double lastSeconds = 0;
};

AudioProbe probeAudio(const QString &path)
{
    AudioProbe p;
    auto reader = MediaReader::open(path, MediaReader::Mode::Packets);
    if (!reader || !reader->hasAudio())
        return p;
    p.hasAudio = true;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    const ffmpeg::PacketPtr packet(av_packet_alloc());
    while (reader->readAudioPacket(packet.get())) {
        ++p.packets;
        p.lastSeconds = double(packet->pts) * av_q2d(reader->audioStream()->time_base);
    }
    return p;
}

std::optional<ExportError> runExport(const EventExportInputs &in, const ExportConfiguration &c,
                                     const QString &out)
{
    EventExport job;
    bool done = false;
    std::optional<ExportError> error;
    QObject::connect(&job, &EventExport::finished, [&](const std::optional<ExportError> &e) {
        error = e;
        done = true;
    });
    job.start(in, c, out);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return error;
}
} // namespace

TEST(ExportAudio, SourceAudioIsCopiedAndRetimed)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
    spec.minutes = 1;
    spec.secondsPerMinute = 2;
    spec.fps = 30;
    spec.cameras = {QStringLiteral("front")};
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    EventExportInputs in;
    in.folder = folder;
    in.cameraSources = CameraSources::resolve(folder);
    const QString front = in.cameraSources.sequences.at(QStringLiteral("Front")).at(0);
    ASSERT_TRUE(addTone(front));
    const AudioProbe source = probeAudio(front);
    ASSERT_TRUE(source.hasAudio);
    in.cameraSources = CameraSources::resolve(folder);
    EditSegment s;
    s.id = QUuid::createUuid();
    s.cameraLabel = QStringLiteral("Front");
    s.startTime = MediaTime::zero();
    in.segments = {s};
    in.sourceDuration = MediaTime(2, 1);
    in.timelineDuration = MediaTime(2, 1);
    in.cachedFrameRate = 30;

    // Copied: every audio packet of the file.
    ASSERT_FALSE(runExport(in, ExportConfiguration(), dir.filePath("pass.mp4")));
    const AudioProbe pass = probeAudio(dir.filePath("pass.mp4"));
    EXPECT_TRUE(pass.hasAudio);
    EXPECT_EQ(pass.packets, source.packets);

    // Rendered at speed 2: packets twice as close. The file's length and its minute's are one
    // reading of the file, so the slice starts at the file's start and carries the rendered
    // export's 0.5 s lead: the audio from 0.5 s on, at output (t - 0.5) / 2.
    in.segments[0].speed = 2;
    in.timelineDuration = MediaTime(1, 1);
    ExportConfiguration render;
    render.burnTimestamp = true;
    ASSERT_FALSE(runExport(in, render, dir.filePath("fast.mp4")));
    const AudioProbe fast = probeAudio(dir.filePath("fast.mp4"));
    EXPECT_TRUE(fast.hasAudio);
    EXPECT_GT(fast.packets, source.packets * 7 / 10);
    EXPECT_LT(fast.packets, source.packets * 8 / 10);
    EXPECT_NEAR(fast.lastSeconds, (source.lastSeconds - 0.5) / 2, 0.03);
}

} // namespace export_audio_test
