#include "platform/media/BgraFramePool.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <utility>
#include <vector>

namespace bgra_frame_pool_test
{

// Writing into a handed-out picture must not copy it: the pool recycles the very buffer the
// pipeline wrote into, and only a real second owner makes Qt detach.
TEST(BgraFramePool, WritingIntoAPictureNeverCopiesItAndTheBufferComesBack)
{
    BgraFramePool pool(QSize(64, 48), 2);
    const uchar *written = nullptr;
    {
        QImage picture = pool.acquire();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
        const uchar *shared = picture.constBits();
        uchar *bits = picture.bits(); // the write access a converter or LUT takes
        EXPECT_EQ(bits, shared) << "the first write copied the whole picture";
        picture.fill(qRgb(10, 200, 30));
        written = picture.constBits();
    }
    // The next picture is the same buffer, still holding what was written into it.
    QImage again = pool.acquire();
    EXPECT_EQ(again.constBits(), written);
    EXPECT_EQ(again.pixel(5, 5), qRgb(10, 200, 30));
    EXPECT_EQ(pool.allocated(), 1);
}

TEST(BgraFramePool, CapacityCopiesAndPicturesThatOutliveThePool)
{
    auto pool = std::make_unique<BgraFramePool>(QSize(16, 16), 2);
    QImage a = pool->acquire();
    QImage b = pool->acquire();
    EXPECT_FALSE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_NE(a.constBits(), b.constBits());
    EXPECT_TRUE(pool->acquire().isNull()) << "more buffers than the capacity";

    // A second owner that writes gets its own copy; the pool's buffer stays with the first.
    QImage copy = a;
    copy.fill(Qt::red);
    EXPECT_NE(copy.constBits(), a.constBits());
    a = QImage();
    EXPECT_FALSE(pool->acquire().isNull()) << "a's buffer came back once a was dropped";

    // Returned from another thread, and after the pool is gone.
    QThread *thread = QThread::create([b = std::move(b)]() mutable { b = QImage(); });
    thread->start();
    thread->wait();
    delete thread;
    QImage survivor = pool->acquire();
    EXPECT_FALSE(survivor.isNull());
    pool.reset();
    survivor.fill(Qt::blue); // still a valid picture; its buffer is freed when dropped
    EXPECT_EQ(survivor.pixel(0, 0), QColor(Qt::blue).rgb());

    EXPECT_TRUE(BgraFramePool(QSize(0, 10), 2).acquire().isNull());
}

// A steady pipeline (acquire, write, hand on, drop the one before) never makes a new buffer, also
// when the pictures come back on other threads; a new size frees the old size's buffers, those
// waiting at once and those still out when they come back.
TEST(BgraFramePool, SteadyUseMakesNoBuffersAndASizeChangeFreesTheOldOnes)
{
    BgraFramePool pool(QSize(40, 30), 4, QImage::Format_RGB32);
    QImage held;
    std::vector<std::unique_ptr<QThread>> returns;
    for (int frame = 0; frame < 50; ++frame) {
        QImage next = pool.acquire();
        ASSERT_FALSE(next.isNull()) << "frame " << frame;
        EXPECT_EQ(next.format(), QImage::Format_RGB32);
        EXPECT_EQ(next.bytesPerLine() % 64, 0) << "rows padded for vector writes";
        next.fill(frame);
        EXPECT_TRUE(pool.owns(next));
        // The one before goes back from another thread, as a view's paint lets go of it.
        returns.emplace_back(
            QThread::create([old = std::exchange(held, next)]() mutable { old = QImage(); }));
        returns.back()->start();
        returns.back()->wait();
    }
    EXPECT_LE(pool.made(), 2u);
    EXPECT_EQ(pool.allocated(), int(pool.made()));

    pool.setSize(QSize(20, 10));
    EXPECT_EQ(pool.waiting(), 0) << "buffers of the old size kept";
    EXPECT_EQ(pool.allocated(), 1) << "only the picture still held is left";
    QImage small = pool.acquire();
    EXPECT_EQ(small.size(), QSize(20, 10));
    held = QImage();
    EXPECT_EQ(pool.allocated(), 1) << "the old size's picture was kept when it came back";
    EXPECT_EQ(pool.waiting(), 0);
    small = QImage();
    EXPECT_EQ(pool.waiting(), 1);
    EXPECT_FALSE(pool.owns(QImage(20, 10, QImage::Format_RGB32)));
}

} // namespace bgra_frame_pool_test
