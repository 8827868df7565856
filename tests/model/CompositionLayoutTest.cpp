/*
 * Builds composition layouts through CompositionLayout::Builder and checks that appended ranges
 * lie end to end, each one starting where the previous one ended. Empty or invalid gaps and
 * zero-length files add nothing. Files with an invalid, indefinite or negative time, or with an
 * empty path, are refused. The finished layout reports its total duration and finds the range that
 * covers a given time.
 */
#include "model/CompositionLayout.h"

#include <gtest/gtest.h>

namespace composition_layout_test
{

namespace
{
// A timescale of 600 holds the halves and 1.5 s used here exactly.
MediaTime s(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}
} // namespace

TEST(CompositionLayout, AppendsRangesEndToEndAndSkipsWhatCannotPlay)
{
    CompositionLayout::Builder builder;
    EXPECT_TRUE(builder.appendFile("/a.mp4", s(0.5), s(2)));
    builder.appendEmpty(s(3));
    builder.appendEmpty(MediaTime::zero());                                 // adds nothing
    builder.appendEmpty(MediaTime::invalid());                              // adds nothing
    EXPECT_TRUE(builder.appendFile("/b.mp4", s(0), MediaTime::zero()));     // accepted, adds nothing
    EXPECT_FALSE(builder.appendFile("/c.mp4", MediaTime::invalid(), s(1))); // refused
    EXPECT_FALSE(builder.appendFile("/c.mp4", s(0), MediaTime::indefinite()));
    EXPECT_FALSE(builder.appendFile("/c.mp4", s(-1), s(1)));
    EXPECT_FALSE(builder.appendFile(QString(), s(0), s(1)));
    EXPECT_TRUE(builder.appendFile("/d.mp4", s(0), s(1.5)));

    const auto layout = builder.build();
    using R = CompositionLayout::Range;
    // Fields are path, start in the file, length and start on the track: 0, then 2 after the 2 s
    // file, then 5 after the 3 s gap; 5 + 1.5 gives the 6.5 s duration.
    const std::vector<R> expected = {
        {"/a.mp4", s(0.5), s(2), s(0)},
        {QString(), MediaTime::zero(), s(3), s(2)},
        {"/d.mp4", s(0), s(1.5), s(5)},
    };
    EXPECT_EQ(layout->ranges(), expected);
    EXPECT_EQ(layout->duration(), s(6.5));
    EXPECT_FALSE(layout->isEmpty());

    EXPECT_EQ(layout->rangeAt(s(0)), &layout->ranges()[0]);
    EXPECT_EQ(layout->rangeAt(s(1.999)), &layout->ranges()[0]);
    // Ranges are half-open: 2 s is the first instant of the gap, not the last instant of the first
    // file.
    EXPECT_EQ(layout->rangeAt(s(2)), &layout->ranges()[1]);
    EXPECT_EQ(layout->rangeAt(s(6.4)), &layout->ranges()[2]);
    // The end itself, negative times and invalid times all lie outside every range.
    EXPECT_EQ(layout->rangeAt(s(6.5)), nullptr);
    EXPECT_EQ(layout->rangeAt(s(-0.1)), nullptr);
    EXPECT_EQ(layout->rangeAt(MediaTime::invalid()), nullptr);
}

TEST(CompositionLayout, EmptyBuilderMakesAnEmptyTrack)
{
    const auto layout = CompositionLayout::Builder().build();
    EXPECT_TRUE(layout->isEmpty());
    EXPECT_EQ(layout->duration(), MediaTime::zero());
    EXPECT_EQ(layout->rangeAt(MediaTime::zero()), nullptr);
}

} // namespace composition_layout_test
