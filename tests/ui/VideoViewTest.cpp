/*
 * Tests for VideoView and VideoSink. They cover the rectangle a frame takes in a view under fit or
 * fill. They check the even-sized picture a sink asks for per tile, which the view copies pixel
 * for pixel, centred between black bars. Also covered: the view handing its sink its size and
 * aspect mode, newest-frame-wins presenting, and pooled BgraFramePool buffers painted directly and
 * returned once a newer frame arrives.
 */
#include "ui/common/VideoView.h"

#include "platform/media/BgraFramePool.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

namespace video_view_test
{

namespace
{

TEST(VideoViewTest, FrameRectFitsInsideOrCoversCentred)
{
    // For example, 160x120 fit in 400x100 scales by min(2.5, 0.833) to 133.33x100, centred at x =
    // 133.33. Fill scales by 2.5 to 400x300, centred at y = (100-300)/2 = -100.
    const struct {
        QSizeF image, view;
        VideoSink::AspectMode mode;
        QRectF expected;
    } cases[] = {
        {{160, 120},
         {400, 100},
         VideoSink::AspectMode::fit,
         {QPointF(133.333333, 0), QSizeF(133.333333, 100)}},
        {{160, 120}, {400, 100}, VideoSink::AspectMode::fill, {QPointF(0, -100), QSizeF(400, 300)}},
        {{160, 120}, {320, 240}, VideoSink::AspectMode::fit, {QPointF(0, 0), QSizeF(320, 240)}},
        {{0, 120}, {320, 240}, VideoSink::AspectMode::fit, {}},
    };
    // Each edge is compared within 0.001; the zero-width image expects an all-zero rectangle.
    for (const auto &c : cases) {
        const QRectF r = VideoView::frameRect(c.image, c.view, c.mode);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
    }
}

TEST(VideoViewTest, EveryTileSizeGetsAPictureOfItsOwnShapeThatItDrawsPixelForPixel)
{
    // Every camera is tried against even, odd and tiny tiles in both modes.
    const QSize cameras[] = {{1280, 960}, {1448, 938}, {2896, 1876}};
    const QSize tiles[] = {{640, 480}, {641, 481}, {643, 481}, {300, 200}, {517, 333}, {1000, 700}, {77, 59}};
    for (const QSize camera : cameras)
        for (const QSize tile : tiles)
            for (const auto mode : {VideoSink::AspectMode::fit, VideoSink::AspectMode::fill}) {
                SCOPED_TRACE(testing::Message()
                             << camera.width() << "x" << camera.height() << " in " << tile.width() << "x"
                             << tile.height() << (mode == VideoSink::AspectMode::fit ? " fit" : " fill"));
                const QSize picture = VideoSink::scaledSize(camera, tile, mode);
                EXPECT_EQ(picture.width() % 2, 0);
                EXPECT_EQ(picture.height() % 2, 0);
                // Its own proportions: less than two pixels off the camera scaled exactly.
                const QRectF exact = VideoView::frameRect(camera, tile, mode);
                // Two pixels absorb the rounding to even sizes. For 1448x938 fit in 643x481, the
                // exact width is 643; an even width no wider than the tile must be 642.
                EXPECT_LT(std::abs(picture.width() - exact.width()), 2.0);
                EXPECT_LT(std::abs(picture.height() - exact.height()), 2.0);
                // Fit keeps the picture inside the tile; fill makes it cover the tile.
                if (mode == VideoSink::AspectMode::fit) {
                    EXPECT_LE(picture.width(), tile.width());
                    EXPECT_LE(picture.height(), tile.height());
                } else {
                    EXPECT_GE(picture.width(), tile.width());
                    EXPECT_GE(picture.height(), tile.height());
                }
                // The leftover space is halved with integer division, so 642 wide in 643 starts at
                // x = 0.
                const QRect drawn = VideoView::pixelRect(picture, tile, mode);
                EXPECT_EQ(drawn.size(), picture);
                EXPECT_EQ(drawn.topLeft(), QPoint((tile.width() - picture.width()) / 2,
                                                  (tile.height() - picture.height()) / 2));
            }
    // A camera in a tile a pixel over half its size is shown at exactly half, its fast path.
    EXPECT_EQ(VideoSink::scaledSize({1280, 960}, {641, 481}, VideoSink::AspectMode::fit), QSize(640, 480));
    // A picture made for another size is not drawn pixel for pixel but scaled.
    EXPECT_TRUE(VideoView::pixelRect({320, 240}, {640, 480}, VideoSink::AspectMode::fit).isNull());
}

TEST(VideoViewTest, APictureMadeForTheViewIsCopiedPixelForPixelBetweenBlackBars)
{
    VideoSink sink;
    VideoView view;
    view.resize(643, 481);
    view.setSink(&sink);
    // After setSink, the sink's target is the view's 643x481, so the picture is made exactly for
    // this view.
    const QSize size = VideoSink::scaledSize({1448, 938}, sink.targetSize(), VideoSink::AspectMode::fit);
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256) * 16));
    sink.present(picture, MediaTime(1, 1), 1);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The same integer centring that pixelRect uses.
    const QPoint at((643 - size.width()) / 2, (481 - size.height()) / 2);
    int differing = 0, notBlack = 0;
    for (int y = 0; y < 481; ++y)
        for (int x = 0; x < 643; ++x) {
            const QPoint p(x, y);
            // Inside the picture every pixel must equal its source; outside, every pixel must be
            // black.
            if (QRect(at, size).contains(p))
                differing += shot.pixel(p) != picture.pixel(p - at);
            else
                notBlack += shot.pixel(p) != qRgb(0, 0, 0);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(notBlack, 0);
}

// A one-colour 160x120 frame shows which sink is painted.
QImage solid(QColor colour)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(VideoViewTest, AsksItsSinkForItsSizeAndPaintsWhicheverSinkItShows)
{
    VideoSink a, b;
    a.present(solid(Qt::red), MediaTime(1, 1), 1);
    b.present(solid(Qt::blue), MediaTime(1, 1), 1);
    VideoView view;
    view.resize(200, 100);
    view.setSink(&a);
    // Setting the sink hands it the view's size as its target.
    EXPECT_EQ(a.targetSize(), QSize(200, 100));
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixel(100, 50), QColor(Qt::red).rgb());
    // A 160x120 frame fit in 200x100 is 133x100 starting near x = 33, so x = 5 is a bar; under
    // fill it is 200x150 and covers x = 5.
    EXPECT_EQ(shot.pixel(5, 50), QColor(Qt::black).rgb()) << "letterboxed";
    view.setSink(&b);
    view.setAspectMode(VideoSink::AspectMode::fill);
    EXPECT_EQ(b.aspectMode(), VideoSink::AspectMode::fill);
    shot = view.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 50), QColor(Qt::blue).rgb());
    // Newest wins: an older frame arriving late is ignored.
    EXPECT_FALSE(b.present(solid(Qt::green), MediaTime(0, 1), 0));
    EXPECT_EQ(b.latest().sourceTime, MediaTime(1, 1));
}

// The picture a player hands over is painted as it is (no copy), and its pooled buffer goes back
// for the next frame as soon as the sink holds a newer one.
TEST(VideoViewTest, PaintsThePooledPictureAndLetsItGoWithTheNextFrame)
{
    // A pool of 200x100 RGB32 buffers; waiting counts buffers given back for reuse, and made
    // counts buffers created.
    BgraFramePool pool(QSize(200, 100), 3, QImage::Format_RGB32);
    VideoSink sink;
    VideoView view;
    view.resize(200, 100);
    view.setSink(&sink);
    QImage first = pool.acquire();
    first.fill(Qt::red);
    // The first buffer's address is kept to show later that the same memory comes back.
    const uchar *firstBits = first.constBits();
    sink.present(std::move(first), MediaTime(1, 36), 1);
    EXPECT_TRUE(pool.owns(sink.latest().image));
    EXPECT_EQ(view.grab().toImage().pixel(100, 50), QColor(Qt::red).rgb());
    // While the sink holds the first picture, its buffer is not back in the pool.
    EXPECT_EQ(pool.waiting(), 0);

    QImage second = pool.acquire();
    second.fill(Qt::blue);
    sink.present(std::move(second), MediaTime(2, 36), 2);
    EXPECT_EQ(view.grab().toImage().pixel(100, 50), QColor(Qt::blue).rgb());
    EXPECT_EQ(pool.waiting(), 1) << "the shown-before picture was not given back";
    // The next acquire reuses the returned buffer, so only two buffers were ever made.
    EXPECT_EQ(pool.acquire().constBits(), firstBits);
    EXPECT_EQ(pool.made(), 2u);
}

} // namespace

} // namespace video_view_test
