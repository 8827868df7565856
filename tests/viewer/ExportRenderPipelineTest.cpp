// The rendered export's stages running at once: order kept whatever the number of workers, and
// a cancel or a failing writer in the middle of the stream ends everything with no file left.

#include "model/CameraSources.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaReader.h"
#include "platform/media/MediaWriter.h"
#include "sample/SampleFootage.h"
#include "viewer/export/ExportEncodeLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
}

namespace export_render_pipeline_test
{

namespace
{
struct Footage {
    QTemporaryDir dir;
    QStringList files; // two 2 s front files at 30 fps with frame numbers
    Footage()
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 12));
        spec.minutes = 2;
        spec.secondsPerMinute = 2;
        spec.fps = 30;
        spec.cameras = {QStringLiteral("front")};
        spec.frameNumbers = true;
        spec.telemetry = false;
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        files = CameraSources::resolve(folder).sequences.at(QStringLiteral("Front"));
    }
    // Four one-second slices, back to back: both halves of both files.
    std::vector<ExportSlice> slices() const
    {
        std::vector<ExportSlice> out;
        for (int i = 0; i < 4; ++i) {
            ExportSlice s;
            s.path = files.at(i / 2);
            s.localStart = MediaTime(i % 2, 1);
            s.localEnd = MediaTime(i % 2 + 1, 1);
            s.globalStart = MediaTime(i, 1);
            s.cameraLabel = QStringLiteral("Front");
            out.push_back(s);
        }
        return out;
    }
    QString out(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".*partial*")}, QDir::Files | QDir::Hidden);
    }
};

std::unique_ptr<MediaWriter> startedWriter(const QString &path)
{
    QString error;
    auto writer = MediaWriter::create(path, &error);
    EXPECT_TRUE(writer) << error.toStdString();
    MediaWriter::VideoEncoding encoding;
    encoding.width = 160;
    encoding.height = 120;
    encoding.frameRate = 30;
    EXPECT_TRUE(writer->addVideoEncoder(encoding));
    EXPECT_TRUE(writer->startWriting());
    return writer;
}

std::vector<int> frameNumbers(const QString &path)
{
    std::vector<int> numbers;
    auto reader = MediaReader::open(path, MediaReader::Mode::Decode);
    if (!reader)
        return numbers;
    FrameConverter converter;
    reader->setTimeRange(MediaTime::zero(), MediaTime::positiveInfinity());
    while (const AVFrame *f = reader->nextVideoFrame()) {
        QImage image(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
        converter.convert(f, image);
        numbers.push_back(sample::readFrameNumber(image).value_or(-1000));
    }
    return numbers;
}
} // namespace

TEST(ExportRenderPipeline, FramesKeepTheirOrderWhateverTheNumberOfWorkers)
{
    Footage fx;
    ExportOverlayInputs overlays;
    overlays.burnPromoBadge = true; // a layer on every frame, away from the frame-number code
    overlays.badgeImage = QImage(30, 10, QImage::Format_ARGB32_Premultiplied);
    overlays.badgeImage.fill(Qt::white);
    ExportOverlayRenderer renderer(overlays);
    for (const int workers : {1, 2, 5}) {
        SCOPED_TRACE(workers);
        const QString path = fx.out(qPrintable(QStringLiteral("w%1.mp4").arg(workers)));
        auto writer = startedWriter(path);
        std::atomic<bool> cancel{false};
        ExportEncodeLoop loop;
        loop.slices = fx.slices();
        loop.writer = writer.get();
        loop.rendering = true;
        loop.overlays = &renderer;
        loop.cancel = &cancel;
        loop.workers = workers;
        using Phase = ExportProgress::Phase;
        std::vector<std::pair<Phase, double>> progress;
        loop.progress = [&](Phase phase, double done) { progress.emplace_back(phase, done); };
        ASSERT_FALSE(loop.run());
        // The encoding moves on with every frame by its output time (each slice ending at its
        // quarter), then the finishing writes begin.
        ASSERT_GE(progress.size(), 120u);
        EXPECT_EQ(progress.front(), std::make_pair(Phase::encoding, 0.0));
        EXPECT_EQ(progress.back(), std::make_pair(Phase::finishing, 0.0));
        for (size_t k = 1; k + 1 < progress.size(); ++k) {
            EXPECT_EQ(progress[k].first, Phase::encoding) << k;
            EXPECT_GE(progress[k].second, progress[k - 1].second) << k;
        }
        for (const double quarter : {0.25, 0.5, 0.75, 1.0})
            EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const auto &p) {
                return std::abs(p.second - quarter) < 1e-9;
            })) << quarter;
        const std::vector<int> numbers = frameNumbers(path);
        ASSERT_EQ(numbers.size(), 120u); // 4 s at 30 fps: the slices have no lead here
        for (size_t k = 0; k < numbers.size(); ++k)
            ASSERT_EQ(numbers[k], int(k)) << "frame " << k;
    }
}

TEST(ExportRenderPipeline, CancelOrWriterFailureWithFramesInFlightLeavesNoFile)
{
    Footage fx;
    struct Case {
        const char *name;
        bool cancelAfterFirst; // else the writer fails after the first slice
        const char *error;
    };
    for (const Case c : {Case{"cancel", true, "Export was cancelled."},
                         Case{"writer fails", false, "Writer failed before slice 1"}}) {
        SCOPED_TRACE(c.name);
        const QString path = fx.out("stopped.mp4");
        auto writer = startedWriter(path);
        std::atomic<bool> cancel{false};
        ExportEncodeLoop loop;
        loop.slices = fx.slices();
        loop.writer = writer.get();
        loop.rendering = true;
        loop.blurLicensePlates = true;
        loop.cancel = &cancel;
        loop.workers = 3;
        int reports = 0;
        // After the first slice the decoder is already well into the next ones.
        loop.status = [&](const QString &) {
            if (++reports > 1)
                return;
            if (c.cancelAfterFirst)
                cancel = true;
            else
                writer->cancelWriting(); // the writer leaves the writing state
        };
        const auto outcome = loop.run();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->errorDescription(), QString::fromLatin1(c.error));
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(fx.leftovers().isEmpty()) << fx.leftovers().join(",").toStdString();
    }
}

} // namespace export_render_pipeline_test
