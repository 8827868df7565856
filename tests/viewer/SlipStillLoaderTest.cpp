// The slip still: decoded off the GUI thread from the right file and time, and only the answer
// of the newest request is kept.
#include "viewer/SlipStillLoader.h"
#include "platform/AppPools.h"
#include "sample/SampleFootage.h"
#include "viewer/ViewerSources.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace slip_still_loader_test
{

namespace
{

struct PendingGrab {
    QString path;
    MediaTime fileTime;
    SlipStillLoader::Done done;
};

std::shared_ptr<const CompositionLayout> twoFileLayout()
{
    CompositionLayout::Builder b;
    b.appendFile("/event/a-front.mp4", MediaTime::zero(), MediaTime(1200, 600));
    b.appendFile("/event/b-front.mp4", MediaTime::zero(), MediaTime(1200, 600));
    return b.build();
}

QImage picture(QRgb colour)
{
    QImage i(48, 27, QImage::Format_RGB32);
    i.fill(colour);
    return i;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace

TEST(SlipStill, OnlyTheNewestRequestIsKept)
{
    std::vector<PendingGrab> grabs;
    SlipStillLoader loader(
        nullptr, [&](QObject *, const QString &path, const MediaTime &fileTime, SlipStillLoader::Done done) {
            grabs.push_back({path, fileTime, std::move(done)});
        });
    int changes = 0;
    QObject::connect(&loader, &SlipStillLoader::imageChanged, [&] { ++changes; });
    const auto layout = twoFileLayout();

    // Inside the first file; then at the file boundary, which is the first file's last frame.
    loader.request(layout, MediaTime(900, 600));
    loader.request(layout, MediaTime(1200, 600));
    ASSERT_EQ(grabs.size(), 2u);
    EXPECT_EQ(grabs[0].path, "/event/a-front.mp4");
    EXPECT_EQ(grabs[0].fileTime, MediaTime(900, 600));
    EXPECT_EQ(grabs[1].path, "/event/a-front.mp4");
    EXPECT_EQ(grabs[1].fileTime, MediaTime(1199, 600));

    // The newer answer lands first; the older one, late, is dropped.
    grabs[1].done(picture(qRgb(0, 255, 0)));
    ASSERT_TRUE(loader.image());
    EXPECT_EQ(loader.image()->pixel(0, 0), qRgb(0, 255, 0));
    grabs[0].done(picture(qRgb(255, 0, 0)));
    EXPECT_EQ(loader.image()->pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(changes, 1);

    // A failed decode stores nothing: the still (or the spinner) stays.
    loader.request(layout, MediaTime(1800, 600));
    ASSERT_EQ(grabs.size(), 3u);
    EXPECT_EQ(grabs[2].path, "/event/b-front.mp4");
    EXPECT_EQ(grabs[2].fileTime, MediaTime(600, 600));
    grabs[2].done(std::nullopt);
    EXPECT_EQ(loader.image()->pixel(0, 0), qRgb(0, 255, 0));

    // The slip ends: the still goes, and an answer still on its way never shows up in the next slip.
    loader.request(layout, MediaTime(300, 600));
    loader.clear();
    EXPECT_FALSE(loader.image());
    EXPECT_EQ(changes, 2);
    grabs[3].done(picture(qRgb(0, 0, 255)));
    EXPECT_FALSE(loader.image());

    // The composition's end asks for the last frame of the last file; no footage asks nothing.
    loader.request(layout, MediaTime(2400, 600));
    ASSERT_EQ(grabs.size(), 5u);
    EXPECT_EQ(grabs[4].path, "/event/b-front.mp4");
    EXPECT_EQ(grabs[4].fileTime, MediaTime(1199, 600));
    loader.request(layout, MediaTime(5000, 600));
    loader.request(nullptr, MediaTime(100, 600));
    loader.request(layout, MediaTime::invalid());
    EXPECT_EQ(grabs.size(), 5u);
}

TEST(SlipStill, DecodesTheLastFrameOfRealFootageOnAWorker)
{
    QTemporaryDir dir;
    sample::EventSpec spec;
    spec.start = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0));
    spec.minutes = 2;
    spec.secondsPerMinute = 2;
    spec.fps = 10;
    spec.size = QSize(320, 240);
    spec.cameras = {"front"};
    spec.frameNumbers = true;
    spec.telemetry = false;
    const QString folder = sample::writeEvent(dir.path(), spec);
    ASSERT_FALSE(folder.isEmpty());
    const ViewerSources sources = ViewerSources::read(folder, AppPools::current().general());
    ASSERT_TRUE(sources.compositions.count("Front"));
    const auto layout = sources.compositions.at("Front");

    struct Case {
        int64_t at; // 1/600 s
        std::vector<int> frames;
    };
    // Inside a file: the frame at the time or up to 2/30 s before it. At the boundary between
    // the two files: the first file's last frame, not the second file's first.
    for (const Case &c : {Case{1500, {23, 24, 25}}, Case{1200, {18, 19}}, Case{2400, {38, 39}}}) {
        SCOPED_TRACE(c.at);
        SlipStillLoader loader;
        loader.request(layout, MediaTime(c.at, 600));
        ASSERT_TRUE(waitUntil([&] { return loader.image().has_value(); }));
        EXPECT_LE(loader.image()->width(), 480);
        EXPECT_LE(loader.image()->height(), 270);
        const auto number = sample::readFrameNumber(*loader.image());
        ASSERT_TRUE(number);
        EXPECT_TRUE(std::find(c.frames.begin(), c.frames.end(), *number) != c.frames.end()) << *number;
    }
}

} // namespace slip_still_loader_test
