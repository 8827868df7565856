#include "platform/media/EncoderMemory.h"
#include "platform/media/MediaWriter.h"
#include "support/X264Options.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

namespace encoder_memory_test
{

constexpr int64_t kMB = 1024 * 1024;

TEST(EncoderMemory, FrameThreadsAreX264sOwnChoiceUnlessTheirPicturesPassTheBudget)
{
    struct Case {
        QSize size;
        int64_t budget;
        int processors;
        int threads;
    };
    const QSize reel(1920, 1440);
    for (const Case c : {
             Case{reel, 0, 8, 12},        // no bound: one and a half a processor
             Case{reel, -1, 8, 12},       // nor a negative one
             Case{reel, 296 * kMB, 8, 5}, // room for five
             Case{reel, 296 * kMB, 2, 3}, // fewer processors than the budget allows
             Case{reel, 296 * kMB, 1, 1}, // one processor
             Case{reel, 296 * kMB, 0, 1}, // none known
             Case{reel, 120 * kMB, 8, 1}, // not even the lookahead fits: still one thread
             Case{QSize(320, 240), 296 * kMB, 8, 12},
             Case{QSize(320, 240), 296 * kMB, 64, 16}, // x264's cap
             Case{QSize(3840, 2160), 296 * kMB, 8, 1},
             Case{QSize(1280, 960), 296 * kMB, 8, 12},
         }) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " budget " << c.budget
                                        << " processors " << c.processors);
        EXPECT_EQ(EncoderMemory::frameThreadsWithin(c.size, c.budget, c.processors), c.threads);
    }
}

TEST(EncoderMemory, TheChosenThreadsFitAndOneMoreWouldNot)
{
    for (const QSize size : {QSize(640, 480), QSize(1280, 960), QSize(1920, 1080), QSize(1920, 1440)})
        for (const int64_t budget : {100 * kMB, 250 * kMB, 296 * kMB, 400 * kMB}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " " << budget);
            const int threads = EncoderMemory::frameThreadsWithin(size, budget, 8);
            if (threads > 1) {
                EXPECT_LE(EncoderMemory::bytesFor(size, threads), budget);
            }
            if (threads < 12) {
                EXPECT_GT(EncoderMemory::bytesFor(size, threads + 1), budget);
            }
            // Each thread costs more the larger the picture.
            EXPECT_LT(EncoderMemory::bytesFor(size, threads), EncoderMemory::bytesFor(size, threads + 1));
        }
    EXPECT_LT(EncoderMemory::bytesFor(QSize(1280, 960), 4), EncoderMemory::bytesFor(QSize(1920, 1440), 4));
}

// The lookahead's analysis (about a third of x264's work) waits on one thread unless x264 is
// given threads for it: a bounded encoder keeps those it would have taken unbounded, or one for
// every two of its frame threads when that is more.
TEST(EncoderMemory, LookaheadThreadsAreX264sOwnOrOneForEveryTwoFrameThreads)
{
    struct Case {
        QSize size;
        int processors;
        int frameThreads;
        int threads;
    };
    const QSize reel(1920, 1440);
    for (const Case c : {
             Case{reel, 8, 6, 4},             // twelve frame threads unbounded: one per three
             Case{reel, 4, 6, 3},             // six unbounded would take two; six bounded get three
             Case{reel, 2, 3, 2},             // three frame threads: two
             Case{reel, 1, 1, 1},             // one frame thread still has a lookahead thread
             Case{reel, 0, 1, 1},             // none known
             Case{reel, 8, 0, 4},             // frame threads left to x264: its own choice
             Case{reel, 64, 16, 8},           // sixteen frame threads at most
             Case{QSize(320, 256), 8, 12, 2}, // one per 128 rows
             Case{QSize(160, 120), 8, 12, 1}, // fewer rows than that
             Case{QSize(160, 0), 8, 12, 1},
         }) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " processors "
                                        << c.processors << " frame threads " << c.frameThreads);
        EXPECT_EQ(EncoderMemory::lookaheadThreadsFor(c.size, c.processors, c.frameThreads), c.threads);
    }
}

TEST(EncoderMemory, TheWriterHandsX264TheThreadsItWasGivenAndKeepsThePreset)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("threads.mp4"));
    auto writer = MediaWriter::create(path);
    ASSERT_TRUE(writer);
    MediaWriter::VideoEncoding encoding;
    encoding.width = 320;
    encoding.height = 240;
    encoding.frameRate = 10;
    encoding.threads = 3;
    encoding.lookaheadThreads = 2;
    ASSERT_TRUE(writer->addVideoEncoder(encoding));
    ASSERT_TRUE(writer->startWriting());
    QImage picture(320, 240, QImage::Format_ARGB32_Premultiplied);
    for (int k = 0; k < 5; ++k) {
        picture.fill(QColor::fromHsv(k * 60, 200, 200));
        ASSERT_TRUE(writer->appendPicture(picture, MediaTime(k, 10)));
    }
    ASSERT_TRUE(writer->finishWriting());
    const auto options = x264OptionsOf(path);
    ASSERT_TRUE(options);
    EXPECT_EQ(x264Option(*options, "threads"), "3") << *options;
    EXPECT_EQ(x264Option(*options, "sliced_threads"), "0");
    EXPECT_EQ(x264Option(*options, "lookahead_threads"), "2");
    // The reel's preset and rate stay: veryfast's lookahead and B-pictures, an average bit rate.
    EXPECT_EQ(x264Option(*options, "rc_lookahead"), "10");
    EXPECT_EQ(x264Option(*options, "bframes"), "3");
    EXPECT_EQ(x264Option(*options, "rc"), "abr");
}

TEST(EncoderMemory, SmallPagesStayOffForTheProcessOnceAskedUntilLargeOnesAreAsked)
{
    ASSERT_TRUE(EncoderMemory::keepPicturesInSmallPages());
    EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
    ASSERT_TRUE(EncoderMemory::usePicturesInLargePages());
    EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 0);
}

} // namespace encoder_memory_test
