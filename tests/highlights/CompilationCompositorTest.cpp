/*
 * Tests of CompilationVideoCompositor, each built around one render size. Most tests build an
 * instruction with a mode, hand render() solid or striped source pictures keyed by track number,
 * and sample a few pixels against the colour the blend, letterbox, grade or blur should give. The
 * static helpers fitRect, plateAreas and blurSigma are also checked directly. Further tests cover
 * what is shown when a track delivers nothing, the limit of the compositor's buffer pool, and when
 * the output is the source picture itself rather than a new one.
 */
#include "highlights/CompilationVideoCompositor.h"
#include "platform/imaging/ColorCube.h"

#include <gtest/gtest.h>

namespace compilation_compositor_test
{

namespace
{
using Mode = CompilationCompositionInstruction::Mode;
// The render size; solid() defaults to it, so a picture of this size needs no letterboxing.
const QSize kSize(64, 48);

// Every pixel is the same colour, so any sampled point shows the blend for the whole frame.
QImage solid(QColor colour, QSize size = kSize)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The instruction spans 0 to 10 s on a 600 timescale. With the default origin 0 and total 1, the
// tests below read request.time from 0 to 1 as the transition's progress.
std::shared_ptr<CompilationCompositionInstruction> instruction(Mode mode, double origin = 0, double total = 1)
{
    auto in = std::make_shared<CompilationCompositionInstruction>();
    in->start = MediaTime::zero();
    in->end = MediaTime::fromSeconds(10, 600);
    in->mode = mode;
    in->fadeOriginSeconds = origin;
    in->fadeTotalDuration = total;
    return in;
}

QColor at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

// Only red, green and blue are compared; alpha is not checked. The default tolerance of 2 absorbs
// the rounding of half blends, where 255 × 0.5 may land on 127 or 128.
void expectColour(QColor actual, QColor expected, int tolerance = 2)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

// A cube that swaps to pure blue whatever comes in.
std::shared_ptr<const ColorCube> blueCube()
{
    std::vector<float> rgba;
    // A dimension-2 cube has 2³ = 8 lattice points of four floats each, and 8 is passed as their
    // count; every point holds 0, 0, 1, 1.
    for (int i = 0; i < 8; ++i)
        rgba.insert(rgba.end(), {0, 0, 1, 1});
    return ColorCube::fromRGBA(2, rgba.data(), 8);
}
} // namespace

// Track 1 is red and track 2 blue. A cross dissolve from 1 to 2 mixes linearly, so at t 0.5 each
// contributes half: (128, 0, 128). A dip out of track 1 runs from red to white, and a dip in runs
// from black to red. Passthrough of track 2 shows blue at any time.
TEST(CompilationVideoCompositor, DissolvesAndDips)
{
    CompilationVideoCompositor compositor(kSize);
    const struct {
        Mode mode;
        double t;
        QColor expected;
    } cases[] = {
        {Mode::makeCrossDissolve(1, 2), 0.0, QColor(255, 0, 0)},
        {Mode::makeCrossDissolve(1, 2), 0.5, QColor(128, 0, 128)},
        {Mode::makeCrossDissolve(1, 2), 1.0, QColor(0, 0, 255)},
        {Mode::makeDipFadeOut(1, Qt::white), 0.0, QColor(255, 0, 0)},
        {Mode::makeDipFadeOut(1, Qt::white), 0.5, QColor(255, 128, 128)},
        {Mode::makeDipFadeOut(1, Qt::white), 1.0, QColor(255, 255, 255)},
        {Mode::makeDipFadeIn(1, Qt::black), 0.0, QColor(0, 0, 0)},
        {Mode::makeDipFadeIn(1, Qt::black), 0.5, QColor(128, 0, 0)},
        {Mode::makeDipFadeIn(1, Qt::black), 1.0, QColor(255, 0, 0)},
        {Mode::makePassthrough(2), 0.3, QColor(0, 0, 255)},
    };
    // One compositor serves every case; each request carries its own instruction and pictures.
    for (const auto &c : cases) {
        CompilationVideoCompositor::Request request;
        request.time = c.t;
        request.instruction = instruction(c.mode);
        request.sourceFrames = {{1, solid(Qt::red)}, {2, solid(Qt::blue)}};
        const QImage frame = compositor.render(request);
        ASSERT_EQ(frame.size(), kSize);
        expectColour(at(frame, 10, 10), c.expected);
    }
}

TEST(CompilationVideoCompositor, LetterboxAndFit)
{
    // fitRect keeps the source's proportions inside the target and centres it. 1280×960 already
    // has the target's proportions and fills it. 1920×1080 fills the width and leaves (1440 −
    // 1080) / 2 = 180 above and below. 1919×1441, a pixel off on each side, comes back at its own
    // size at the origin.
    EXPECT_EQ(CompilationVideoCompositor::fitRect({1280, 960}, {1920, 1440}), QRectF(0, 0, 1920, 1440));
    EXPECT_EQ(CompilationVideoCompositor::fitRect({1920, 1080}, {1920, 1440}), QRectF(0, 180, 1920, 1080));
    EXPECT_EQ(CompilationVideoCompositor::fitRect({1919, 1441}, {1920, 1440}), QRectF(0, 0, 1919, 1441));
    CompilationVideoCompositor compositor(kSize);
    CompilationVideoCompositor::Request request;
    request.instruction = instruction(Mode::makePassthrough(1));
    // A 64×24 picture in the 64×48 frame keeps its full width and is centred with 12-pixel black
    // bars, so y 5 and y 42 fall in the bars and y 24 in the picture.
    request.sourceFrames = {{1, solid(Qt::green, QSize(64, 24))}};
    const QImage frame = compositor.render(request);
    expectColour(at(frame, 30, 5), Qt::black);  // bar above
    expectColour(at(frame, 30, 24), Qt::green); // picture
    expectColour(at(frame, 30, 42), Qt::black); // bar below
}

TEST(CompilationVideoCompositor, NoFrameShowsTheLastFrameAndBlackBeforeAny)
{
    CompilationVideoCompositor compositor(kSize);
    CompilationVideoCompositor::Request request;
    request.instruction = instruction(Mode::makePassthrough(1));
    // No frame was ever delivered, so there is nothing to repeat and the frame is black.
    expectColour(at(compositor.render(request), 1, 1), Qt::black);
    request.sourceFrames = {{1, solid(Qt::yellow)}};
    // Rendered once so the compositor holds the yellow picture; the render after it, with no
    // frames, repeats it.
    compositor.render(request);
    request.sourceFrames.clear();
    expectColour(at(compositor.render(request), 1, 1), Qt::yellow);
    // A dissolve whose incoming track never delivered: the outgoing picture alone.
    request.instruction = instruction(Mode::makeCrossDissolve(1, 5));
    request.time = 0.5;
    expectColour(at(compositor.render(request), 1, 1), Qt::yellow);
    // Neither track: black.
    request.instruction = instruction(Mode::makeCrossDissolve(6, 7));
    // The yellow picture held for track 1 does not stand in for tracks 6 or 7, so last pictures
    // are kept per track.
    expectColour(at(compositor.render(request), 1, 1), Qt::black);
}

TEST(CompilationVideoCompositor, LutIntensity)
{
    const struct {
        float intensity;
        QColor expected;
    } cases[] = {{1.0f, QColor(0, 0, 255)},
                 {0.999f, QColor(0, 0, 255)},
                 {0.5f, QColor(128, 0, 128)},
                 {0.0f, QColor(255, 0, 0)}};
    for (const auto &c : cases) {
        CompilationVideoCompositor compositor(kSize);
        auto in = instruction(Mode::makePassthrough(1));
        in->lut = LUTData{QStringLiteral("blue"), QByteArray(8 * 16, 0), 2, {}};
        in->cube = blueCube();
        in->lutIntensity = c.intensity;
        CompilationVideoCompositor::Request request;
        request.instruction = in;
        request.sourceFrames = {{1, solid(Qt::red)}};
        expectColour(at(compositor.render(request), 3, 3), c.expected, 3);
    }
    // A LUT without cube data grades nothing.
    CompilationVideoCompositor compositor(kSize);
    auto in = instruction(Mode::makePassthrough(1));
    // An empty LUTData has empty cubeData, so the blue cube set on the next line is not applied
    // and red comes through unchanged.
    in->lut = LUTData{};
    in->cube = blueCube();
    CompilationVideoCompositor::Request request;
    request.instruction = in;
    request.sourceFrames = {{1, solid(Qt::red)}};
    expectColour(at(compositor.render(request), 3, 3), Qt::red);
}

TEST(CompilationVideoCompositor, PlatePlacementAndSigma)
{
    PlateTrack track;
    // Plate rects are normalised to the frame and scaled to the 1920×1440 size passed in; the y
    // value counts from the bottom, as the comment below works out.
    track.keyframes = {PlateKeyframe{QRectF(0.5, 0.5, 0.1, 0.1), MediaTime::zero()}};
    const auto areas = CompilationVideoCompositor::plateAreas({track}, 0, QSize(1920, 1440));
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_NEAR(areas[0].rect.x(), 947.2, 0.01);
    EXPECT_NEAR(areas[0].rect.width(), 281.6, 0.01);
    EXPECT_NEAR(areas[0].rect.height(), 211.2, 0.01);
    // y 710.4 from the bottom: the top edge lies at 1440 − 710.4 − 211.2.
    EXPECT_NEAR(areas[0].rect.y(), 1440 - 710.4 - 211.2, 0.01);
    // The sigma follows the area's size: 16 for the 281.6 × 211.2 area and 6 for a 40 × 10 one.
    EXPECT_EQ(CompilationVideoCompositor::blurSigma(areas), 16);
    EXPECT_EQ(CompilationVideoCompositor::blurSigma({{QRectF(0, 0, 40, 10), false}}), 6);
    // A track whose only keyframe is at 0 gives no area at 3 s, so a plate is not held past its
    // keyframes.
    EXPECT_TRUE(CompilationVideoCompositor::plateAreas({track}, 3, QSize(1920, 1440)).empty());
}

TEST(CompilationVideoCompositor, EachSideOfADissolveIsBlurredWithItsOwnPlates)
{
    // Stripes make blur visible: a blurred stripe area turns grey.
    QImage stripes(kSize, QImage::Format_ARGB32_Premultiplied);
    // Columns alternate white and black, so two neighbouring pixels differ by about 255 when sharp
    // and by far less once blurred.
    for (int x = 0; x < kSize.width(); ++x)
        for (int y = 0; y < kSize.height(); ++y)
            stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    PlateTrack leftPlate; // the outgoing clip's plate, left half
    // Both keyframes hold the same rect, so each plate stays put over 0 to 2 s.
    leftPlate.keyframes = {PlateKeyframe{QRectF(0.05, 0.3, 0.3, 0.4), MediaTime::zero()},
                           PlateKeyframe{QRectF(0.05, 0.3, 0.3, 0.4), MediaTime::fromSeconds(2)}};
    PlateTrack rightPlate; // the incoming clip's plate, right half
    rightPlate.keyframes = {PlateKeyframe{QRectF(0.65, 0.3, 0.3, 0.4), MediaTime::zero()},
                            PlateKeyframe{QRectF(0.65, 0.3, 0.3, 0.4), MediaTime::fromSeconds(2)}};
    auto in = instruction(Mode::makeCrossDissolve(1, 2));
    in->outgoingPlates = {leftPlate};
    in->plates = {rightPlate};
    CompilationVideoCompositor compositor(kSize);
    CompilationVideoCompositor::Request request;
    request.instruction = in;
    request.time = 0; // all outgoing
    request.sourceFrames = {{1, stripes}, {2, stripes}};
    const QImage start = compositor.render(request);
    // Compares the red of column x and column x + 1 on row 24, which lies inside both plates'
    // vertical span.
    const auto contrast = [](const QImage &image, int x) {
        return std::abs(image.pixelColor(x, 24).red() - image.pixelColor(x + 1, 24).red());
    };
    // Square render size (a = 4/3): plates zoom about the centre; both centres stay inside.
    EXPECT_LT(contrast(start, 12), 80);  // the outgoing clip's plate is blurred
    // Only the outgoing picture shows at time 0, and the incoming clip's plate blurs only the
    // incoming picture, so column 50 stays sharp.
    EXPECT_GT(contrast(start, 50), 200); // the incoming clip's plate area is not (it is not shown)
    request.time = 1;
    const QImage end = compositor.render(request);
    EXPECT_GT(contrast(end, 12), 200);
    EXPECT_LT(contrast(end, 50), 80);
    request.time = 0.5; // half way: neither plate shows sharp stripes
    const QImage middle = compositor.render(request);
    // Half way, each column mixes one blurred and one sharp picture, which roughly halves the
    // contrast to below 140.
    EXPECT_LT(contrast(middle, 12), 140);
    EXPECT_LT(contrast(middle, 50), 140);
}

TEST(CompilationVideoCompositor, AnExhaustedPoolFailsWithExportFailed)
{
    // A pool of one buffer. While held keeps the first frame, the second render gets no buffer,
    // returns a null image and sets the error text.
    CompilationVideoCompositor compositor(kSize, 1);
    CompilationVideoCompositor::Request request;
    request.instruction = instruction(Mode::makePassthrough(1));
    QImage held = compositor.render(request);
    ASSERT_FALSE(held.isNull());
    QString error;
    EXPECT_TRUE(compositor.render(request, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Export failed"));
    // Dropping the frame gives its buffer back; writing into it never copied it.
    const uchar *bits = held.constBits();
    held = QImage();
    const QImage again = compositor.render(request);
    ASSERT_FALSE(again.isNull());
    // The same address shows the buffer went back to the pool and was reused, not copied.
    EXPECT_EQ(again.constBits(), bits);
}

// A frame that needs no drawing goes to the encoder as the decoded picture itself; anything to
// draw composes into a pooled picture and leaves the source as it was.
TEST(CompilationVideoCompositor, AFrameWithNothingToDrawIsItsSourcePictureNotACopy)
{
    QImage logo(8, 8, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::white);
    // Each case turns on one thing that must be drawn; only the plain case expects the source
    // picture itself.
    const struct {
        const char *name;
        bool graded, logo, timestamp, smaller;
        bool same;
    } cases[] = {
        {"plain", false, false, false, false, true},       {"graded", true, false, false, false, false},
        {"logo", false, true, false, false, false},        {"timestamp", false, false, true, false, false},
        {"letterboxed", false, false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CompilationVideoCompositor compositor(kSize);
        auto in = instruction(Mode::makePassthrough(1));
        if (c.graded) {
            in->lut = LUTData{};
            // Non-empty cubeData is what lets the cube apply, unlike the empty LUTData in the
            // previous test.
            in->lut->cubeData = QByteArray("x");
            in->cube = blueCube();
        }
        in->burnIn.burnLogo = c.logo;
        in->burnIn.logoImage = logo;
        in->burnIn.burnTimestamp = c.timestamp;
        // drawsNothing() reflects only the logo and timestamp flags; grading and letterboxing are
        // not part of it.
        EXPECT_EQ(in->burnIn.drawsNothing(), !c.logo && !c.timestamp);
        CompilationVideoCompositor::Request request;
        request.instruction = in;
        // A 32×48 source must be letterboxed into 64×48, so it cannot go out as it is.
        const QImage source = solid(Qt::red, c.smaller ? QSize(32, 48) : kSize);
        request.sourceFrames[1] = source;
        const QImage frame = compositor.render(request);
        ASSERT_FALSE(frame.isNull());
        // Equal pixel addresses mean the output shares the source's buffer.
        EXPECT_EQ(frame.constBits() == source.constBits(), c.same);
        EXPECT_EQ(frame.size(), kSize);
        // The source is still red afterwards, so composing never wrote into it.
        expectColour(at(source, 3, 3), Qt::red);
    }
}

TEST(CompilationVideoCompositor, EachSideOfADissolveIsGradedWithItsOwnLut)
{
    std::vector<float> red;
    for (int i = 0; i < 8; ++i)
        red.insert(red.end(), {1, 0, 0, 1});
    auto in = instruction(Mode::makeCrossDissolve(1, 2));
    in->outgoingCube = ColorCube::fromRGBA(2, red.data(), 8);
    in->lut = LUTData{QStringLiteral("blue"), QByteArray(8 * 16, 0), 2, {}};
    in->cube = blueCube();
    CompilationVideoCompositor compositor(kSize);
    CompilationVideoCompositor::Request request;
    request.instruction = in;
    request.sourceFrames = {{1, solid(Qt::gray)}, {2, solid(Qt::gray)}};
    request.time = 0;
    expectColour(at(compositor.render(request), 5, 5), QColor(255, 0, 0), 3);
    request.time = 0.5;
    expectColour(at(compositor.render(request), 5, 5), QColor(128, 0, 128), 3);
    request.time = 1;
    expectColour(at(compositor.render(request), 5, 5), QColor(0, 0, 255), 3);
}

} // namespace compilation_compositor_test
