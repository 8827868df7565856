/*
 * Tests FrameGrabber on a generated 160x120 clip of 30 frames at 10 fps, with a key frame every
 * second. Options from withTolerance bound the output size and how far from the requested time a
 * frame may lie. With zero tolerance, copyImage returns the frame on screen at that time; with a
 * wider window, it may stop at an earlier key frame. Rotated copies of the clip check that display
 * rotation turns and bounds the picture unless appliesPreferredTrackTransform is off. Invalid
 * inputs must fail with an error message, and grabAsync must deliver its callback on the
 * receiver's thread only while the receiver lives.
 */
#include "platform/FrameGrabber.h"

#include "sample/SampleFootage.h"
#include "support/Mp4Remux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace frame_grabber_test
{

namespace
{

// Mean absolute difference of two same-sized images over the colour channels (0..255).
double meanDifference(const QImage &a, const QImage &b)
{
    // Images of different sizes count as maximally different.
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Dividing by three channels per pixel gives the average difference of one channel, in 0..255.
    return sum / (3.0 * x.width() * x.height());
}

class FrameGrabberTest : public ::testing::Test
{
  protected:
    // 3 s at 10 fps, a key frame every second: frames at 0.0, 0.1, ... 2.9.
    static void SetUpTestSuite()
    {
        // The folder is shared by the whole suite and deleted in TearDownTestSuite, and the clip
        // is written once for all tests.
        dir = new QTemporaryDir;
        sample::FileSpec spec;
        spec.size = QSize(160, 120);
        spec.fps = 10;
        spec.frames = 30;
        spec.label = QStringLiteral("front");
        QString error;
        ASSERT_TRUE(sample::writeCameraFile(file(), spec, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString file() { return dir->filePath("clip.mp4"); }
    // Zero tolerance accepts only the frame actually on screen at the requested time.
    static FrameGrabber::Options exact(QSize max = {}) { return FrameGrabber::withTolerance(max, 0); }
    static inline QTemporaryDir *dir = nullptr;
};

} // namespace

TEST(FrameGrabberFit, FitsInsideTheBoundKeepingTheAspectAndNeverEnlarges)
{
    struct Case {
        QSize source, maximum, expected;
    };
    // For example, 1280x960 into 640x400 is limited by height: 960 becomes 400, and the width
    // 1280*400/960 = 533.3 becomes 533. A zero bound dimension is ignored (0x300 gives 400x300),
    // an empty bound keeps the size, and 4000x2 gives 640x0.32, kept at 1 row.
    const Case cases[] = {
        {{1280, 960}, {640, 400}, {533, 400}}, {{1920, 1080}, {640, 400}, {640, 360}},
        {{960, 480}, {640, 400}, {640, 320}},  {{160, 120}, {640, 400}, {160, 120}},
        {{960, 1280}, {640, 400}, {300, 400}}, {{1280, 960}, {0, 300}, {400, 300}},
        {{1280, 960}, {}, {1280, 960}},        {{4000, 2}, {640, 400}, {640, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height());
        EXPECT_EQ(FrameGrabber::fittedSize(c.source, c.maximum), c.expected);
    }
}

TEST_F(FrameGrabberTest, ExactTimesGiveTheFrameOnScreenAtThatTime)
{
    auto grabber = FrameGrabber::open(file());
    ASSERT_TRUE(grabber);
    EXPECT_EQ(grabber->displaySize(), QSize(160, 120));
    struct Case {
        double at, frame;
    };
    // Out of order on purpose: every grab seeks on its own.
    for (const Case c : {Case{1.55, 1.5}, Case{0, 0}, Case{2.95, 2.9}, Case{1.0, 1.0}, Case{0.99, 0.9}}) {
        SCOPED_TRACE(c.at);
        const auto frame = grabber->copyImage(MediaTime::fromSeconds(c.at), exact());
        ASSERT_TRUE(frame);
        // 0.99 s falls before the 1.0 s frame, so the frame on screen is 0.9; likewise 1.55 gives
        // 1.5 and 2.95 gives 2.9.
        EXPECT_NEAR(frame->time.seconds(), c.frame, 1e-3);
        EXPECT_EQ(frame->image.size(), QSize(160, 120));
    }
}

TEST_F(FrameGrabberTest, ATolerantGrabStopsAtTheKeyFrameInsideTheWindow)
{
    auto grabber = FrameGrabber::open(file());
    ASSERT_TRUE(grabber);
    // The 1.0 s key frame lies within 2 s before 1.55 s, so the grab returns it instead of the 1.5
    // s frame.
    const auto nearKey = grabber->copyImage(MediaTime::fromSeconds(1.55), FrameGrabber::withTolerance({}, 2));
    ASSERT_TRUE(nearKey);
    EXPECT_NEAR(nearKey->time.seconds(), 1.0, 1e-3);
    // Same picture as the exact grab of that key frame, and another picture than 1.5 s.
    const auto key = grabber->copyImage(MediaTime::fromSeconds(1.0), exact());
    const auto later = grabber->copyImage(MediaTime::fromSeconds(1.5), exact());
    ASSERT_TRUE(key && later);
    // A difference under half a level per channel counts as the same picture.
    EXPECT_LT(meanDifference(nearKey->image, key->image), 0.5);
    EXPECT_GT(meanDifference(later->image, key->image), 1.0);
}

TEST_F(FrameGrabberTest, ATimeWhoseWindowHoldsNoFrameFailsUnlessAnyFrameWill)
{
    auto grabber = FrameGrabber::open(file());
    ASSERT_TRUE(grabber);
    QString error;
    // 10 s is 7 s past the last frame, beyond a 2 s window, so the grab fails and sets error.
    EXPECT_FALSE(grabber->copyImage(MediaTime::fromSeconds(10), FrameGrabber::withTolerance({}, 2), &error));
    EXPECT_FALSE(error.isEmpty());
    // The very end of the file still shows its last frame within a second.
    const auto end = grabber->copyImage(MediaTime::fromSeconds(3.0), FrameGrabber::withTolerance({}, 1));
    ASSERT_TRUE(end);
    EXPECT_LE(end->time.seconds(), 2.9 + 1e-3);
    // anyFrame accepts any distance, so even 10 s yields a frame, but an invalid time still fails.
    EXPECT_TRUE(grabber->copyImage(MediaTime::fromSeconds(10), FrameGrabber::anyFrame({})));
    EXPECT_FALSE(grabber->copyImage(MediaTime::invalid(), FrameGrabber::anyFrame({})));
}

TEST_F(FrameGrabberTest, ScalesIntoTheMaximumSize)
{
    const auto frame = FrameGrabber::grab(file(), MediaTime::fromSeconds(1), exact(QSize(80, 80)));
    ASSERT_TRUE(frame);
    // 160x120 into 80x80 is limited by width, giving 80x60.
    EXPECT_EQ(frame->image.size(), QSize(80, 60));
    EXPECT_EQ(frame->image.format(), QImage::Format_RGB32);
}

TEST_F(FrameGrabberTest, HonoursTheDisplayRotation)
{
    auto plain = FrameGrabber::grab(file(), MediaTime::fromSeconds(1), exact());
    ASSERT_TRUE(plain);
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const QString turned = dir->filePath(QStringLiteral("turned%1.mp4").arg(degrees));
        ASSERT_TRUE(remuxWithRotation(file(), turned, degrees));
        auto grabber = FrameGrabber::open(turned);
        ASSERT_TRUE(grabber);
        EXPECT_EQ(grabber->rotationDegrees(), degrees);
        // A quarter turn swaps the displayed width and height; a half turn keeps them.
        const QSize shown = degrees == 180 ? QSize(160, 120) : QSize(120, 160);
        EXPECT_EQ(grabber->displaySize(), shown);

        const auto frame = grabber->copyImage(MediaTime::fromSeconds(1), exact());
        ASSERT_TRUE(frame);
        const QImage expected = plain->image.transformed(QTransform().rotate(degrees));
        EXPECT_LT(meanDifference(frame->image, expected), 0.5);

        // Bounded after turning: a portrait picture fits by its height.
        const auto small = grabber->copyImage(MediaTime::fromSeconds(1), exact(QSize(64, 64)));
        ASSERT_TRUE(small);
        // Turned pictures are 120x160 and fit 64x64 by height as 48x64, while 180 degrees keeps
        // 160x120 and gives 64x48.
        EXPECT_EQ(small->image.size(), degrees == 180 ? QSize(64, 48) : QSize(48, 64));

        FrameGrabber::Options untouched = exact();
        untouched.appliesPreferredTrackTransform = false;
        // With the transform off, the picture matches the unrotated clip.
        const auto raw = grabber->copyImage(MediaTime::fromSeconds(1), untouched);
        ASSERT_TRUE(raw);
        EXPECT_LT(meanDifference(raw->image, plain->image), 0.5);
    }
}

TEST_F(FrameGrabberTest, RefusesWhatIsNoRegularVideoFile)
{
    const QString garbage = dir->filePath("garbage.mp4");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const QString fifo = dir->filePath("pipe.mp4");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QDir(dir->path()).mkdir("folder.mp4");
    // A file of 4096 x bytes, a FIFO, a folder and a missing path, all named .mp4, must each fail
    // with a message.
    for (const QString &path : {garbage, fifo, dir->filePath("folder.mp4"), dir->filePath("missing.mp4")}) {
        SCOPED_TRACE(path.toStdString());
        // Nothing ever writes to the pipe, so an open that waited for a writer would never return.
        QString error;
        EXPECT_FALSE(FrameGrabber::open(path, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(FrameGrabberTest, AsyncGrabsArriveOnTheReceiversThreadWhileItLives)
{
    QObject receiver;
    std::optional<FrameGrabber::Frame> got;
    Qt::HANDLE thread = nullptr;
    bool called = false;
    // With a 64x64 bound, the 160x120 frame arrives as 64x48.
    FrameGrabber::grabAsync(&receiver, file(), MediaTime::fromSeconds(2), exact(QSize(64, 64)),
                            [&](std::optional<FrameGrabber::Frame> frame, QString) {
                                called = true;
                                got = std::move(frame);
                                thread = QThread::currentThreadId();
                            });
    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    FrameGrabber::grabAsync(gone.get(), file(), MediaTime::fromSeconds(1), exact(),
                            [&](std::optional<FrameGrabber::Frame>, QString) { goneCalled = true; });
    // The receiver is destroyed before the event loop runs, so its callback must never be called.
    gone.reset();

    QElapsedTimer timer;
    timer.start();
    // The callback arrives through the event loop, so the loop is pumped for up to 60 s. Ten more
    // rounds then give any callback for the destroyed receiver a chance to arrive, which the last
    // check rules out.
    while (!called && timer.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_TRUE(called);
    // The callback ran on the test's own thread, which is the thread the receiver lives in.
    EXPECT_EQ(thread, QThread::currentThreadId());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->image.size(), QSize(64, 48));
    EXPECT_NEAR(got->time.seconds(), 2.0, 1e-3);
    EXPECT_FALSE(goneCalled);
}

} // namespace frame_grabber_test
