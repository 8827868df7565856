/*
 * Checks the overlays that ReelBurnInStage::apply paints onto a reel frame: the replay badge, the
 * map panel with its address, the logo and the telemetry bar, along with the helpers that choose
 * which sample and which map entry a time uses. Each test starts from a plain grey frame, so any
 * pixel that is no longer grey is something the stage drew. A ReelBurnInSettings built by
 * plainClip maps clip time to source time. Each test switches on one element at a time and probes
 * pixels in a bottom-up coordinate system. One test fills the map box from another thread while
 * frames are being drawn. The last test compares a full frame against a stored golden image.
 */
#include "highlights/ReelBurnInStage.h"
#include "platform/drawing/Symbols.h"
#include "support/GoldenImage.h"

#include <QPainter>

#include <cmath>
#include <thread>

namespace reel_burn_in_stage_test
{

namespace
{

// Mid grey: a pixel that leaves it after apply was painted by the stage.
const QColor grey(128, 128, 128);

QImage greyFrame(int w, int h)
{
    QImage f(w, h, QImage::Format_ARGB32_Premultiplied);
    f.fill(grey);
    return f;
}

// (x, yUp) in the picture's bottom-left system.
QColor at(const QImage &f, double x, double yUp)
{
    // Turns the bottom-up y into Qt's top-down row: in a 1080-high frame, yUp 30 reads row
    // 1080−1−30 = 1049.
    return f.pixelColor(int(std::floor(x)), f.height() - 1 - int(std::floor(yUp)));
}

// The tolerance of 2 per channel absorbs rounding where blending leaves the grey almost untouched.
bool isGrey(const QColor &c, int tolerance = 2)
{
    return std::abs(c.red() - 128) <= tolerance && std::abs(c.green() - 128) <= tolerance &&
           std::abs(c.blue() - 128) <= tolerance;
}

QImage solid(int w, int h, const QColor &c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

TelemetrySample sampleAt(double seconds)
{
    TelemetrySample s;
    s.time = MediaTime::fromSeconds(seconds);
    s.speedKMH = 88;
    s.gearState = TelemetrySample::GearState::drive;
    return s;
}

// One span maps clip time 0 at rate 1 onto source second 100, without replay; the stage formats
// its times in en_GB and UTC.
ReelBurnInSettings plainClip()
{
    ReelBurnInSettings settings;
    settings.timestampMap.spans = {{0, 10, 100, 1, false}};
    settings.timestampMap.totalDuration = 110;
    settings.localeName = QStringLiteral("en_GB");
    settings.timeZone = QTimeZone::utc();
    return settings;
}

} // namespace

TEST(CompilationTimestampMap, SpansMapClipTimeToSourceSeconds)
{
    CompilationTimestampMap map;
    // Each span reads as clip start, length, source start, rate and replay flag. For example, clip
    // 5.5 falls 1.5 s into the second span, which gives 50 + 1.5 × 0.5 = 50.75.
    map.spans = {{0, 4, 100, 1, false}, {4, 2, 50, 0.5, true}, {6, 3, 104, 2, false}};
    map.totalDuration = 9;
    const struct {
        double clip;
        double source;
        bool replay;
    } cases[] = {{0, 100, false},    {3.5, 103.5, false}, {4, 50, true},
                 {5.5, 50.75, true}, {6, 104, false},     {8.5, 109, false},
                 {9, 110, false},    {10, 112, false},    {-1, 99, false}};
    for (const auto &c : cases) {
        const auto r = map.lookup(c.clip);
        EXPECT_DOUBLE_EQ(r.sourceSeconds, c.source) << c.clip;
        EXPECT_EQ(r.isReplay, c.replay) << c.clip;
    }
}

TEST(ReelBurnInStage, SampleWithinTwoSecondsAndMapEntryChoice)
{
    const std::vector<TelemetrySample> samples = {sampleAt(10), sampleAt(20)};
    // A sample counts only if it is strictly less than 2 s away: 11.99 is 1.99 s from 10, while
    // 8.0 and 22.0 are exactly 2 s away and get none.
    EXPECT_EQ(ReelBurnInStage::sampleFor(samples, 11.99), &samples[0]);
    EXPECT_EQ(ReelBurnInStage::sampleFor(samples, 8.0), nullptr); // 2.0 s away
    EXPECT_EQ(ReelBurnInStage::sampleFor(samples, 22.0), nullptr);
    const std::vector<TelemetrySample> close = {sampleAt(10), sampleAt(11)};
    EXPECT_EQ(ReelBurnInStage::sampleFor(close, 10.5), &close[0]); // tie: the earlier

    auto entry = [](double t) { return CompilationMapEntry{t, QImage(), QString::number(t)}; };
    // A single entry is used whatever the time; with entries at 0 and 10, time 5 is equally far
    // from both and takes the earlier one, while 5.01 takes the later one.
    EXPECT_EQ(ReelBurnInStage::mapEntryFor({entry(12)}, 0)->address, QStringLiteral("12"));
    const std::vector<CompilationMapEntry> two = {entry(0), entry(10)};
    EXPECT_EQ(ReelBurnInStage::mapEntryFor(two, 5)->address, QStringLiteral("0"));
    EXPECT_EQ(ReelBurnInStage::mapEntryFor(two, 5.01)->address, QStringLiteral("10"));
    EXPECT_FALSE(ReelBurnInStage::mapEntryFor({}, 5));
}

TEST(ReelBurnInStage, MapPanelSitsTopRightAndFallsBackToTheClipAddress)
{
    ReelBurnInSettings settings = plainClip();
    // With the edge fade off, pixels near the panel's edge keep the image's exact colour, so the
    // checks can compare for equality.
    settings.mapFadeEdges = false;
    settings.mapBox = std::make_shared<CompilationMapEntriesBox>();
    QImage f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 0, settings);
    EXPECT_TRUE(isGrey(at(f, 1794, 954))); // no entries yet: nothing

    settings.mapBox->append({0, solid(32, 32, Qt::blue), std::nullopt});
    settings.mapBox->setClipAddress(QStringLiteral("Harbour Road"));
    f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 0, settings);
    // The panel's left edge is 236 px in from the right, and its bottom is 236 px below the top.
    // Blue at x+2 and grey at x−2 mark that edge, and grey at y+222 lies above the panel.
    const double x = 1684, y = 1080 - 236;
    EXPECT_EQ(at(f, x + 110, y + 110), QColor(Qt::blue));
    EXPECT_EQ(at(f, x + 2, y + 110), QColor(Qt::blue));
    EXPECT_TRUE(isGrey(at(f, x - 2, y + 110)));
    EXPECT_TRUE(isGrey(at(f, x + 110, y + 222)));
    bool addressInk = false;
    // Searches the band 20–40 px below the panel for bright red ink from the clip address given to
    // setClipAddress, since the entry itself has no address.
    for (int yy = int(y) - 40; yy < int(y) - 20; ++yy)
        for (int xx = int(x); xx < int(x) + 220; ++xx)
            addressInk |= at(f, xx, yy).red() > 220;
    EXPECT_TRUE(addressInk);

    // An entry without a picture shows the dark square.
    settings.mapBox =
        std::make_shared<CompilationMapEntriesBox>(std::vector<CompilationMapEntry>{{0, {}, {}}});
    f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 0, settings);
    EXPECT_LT(at(f, x + 110, y + 110).red(), 30);
}

TEST(ReelBurnInStage, LogoKeepsTenPixelMargins)
{
    ReelBurnInSettings settings = plainClip();
    settings.burnLogo = true;
    // A 2:1 logo, so the scaled result keeps the same shape as the 118.8 × 59.4 box noted below.
    settings.logoImage = solid(200, 100, Qt::red);
    QImage f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 0, settings);
    // 59.4 high and 118.8 wide, right edge at 1910 and bottom at 10.
    EXPECT_EQ(at(f, 1909, 11), QColor(Qt::red));
    // Each probe sits just inside or just outside one of the logo's four edges.
    EXPECT_EQ(at(f, 1910 - 118, 68), QColor(Qt::red));
    EXPECT_TRUE(isGrey(at(f, 1911, 30)));
    EXPECT_TRUE(isGrey(at(f, 1910 - 120, 30)));
    EXPECT_TRUE(isGrey(at(f, 1850, 70)));
    EXPECT_TRUE(isGrey(at(f, 1850, 9)));
    settings.burnLogo = false;
    f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 0, settings);
    EXPECT_TRUE(isGrey(at(f, 1900, 30)));
}

TEST(ReelBurnInStage, ReplayBadgeNeedsReplayAndTheTimestampSwitch)
{
    ReelBurnInSettings settings = plainClip();
    settings.timestampMap.spans.front().isReplay = true;
    const struct {
        bool replay;
        bool timestamp;
        bool badge;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto &c : cases) {
        // The badge is drawn only when the span is a replay and the timestamp switch is on; the
        // probe at (24, 30) in the bottom-left corner tells whether it was drawn.
        settings.timestampMap.spans.front().isReplay = c.replay;
        settings.burnTimestamp = c.timestamp;
        QImage f = greyFrame(1920, 1080);
        ReelBurnInStage::apply(f, 0.3125, settings); // full alpha; no telemetry at all
        EXPECT_EQ(!isGrey(at(f, 24, 30)), c.badge) << c.replay << c.timestamp;
    }
}

TEST(ReelBurnInStage, TelemetryOverlayOnlyWithANearSampleAndSymbols)
{
    ReelBurnInSettings settings = plainClip();
    settings.burnTelemetryBar = true;
    settings.telemetry = std::make_shared<std::vector<TelemetrySample>>(std::vector{sampleAt(100)});
    // With the span's source start at 100 and the offset at 100, the sample at 100 is 1.99 s away
    // at t = 1.99 and 2.0 s away at t = 2.0.
    settings.sourceTimeOffset = 100; // event time = t + 100
    QImage f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 0, settings);
    // Even with a near sample, the bar is not drawn until telemetrySymbols is set.
    EXPECT_TRUE(isGrey(at(f, 960, 90))); // no symbols: no overlay
    settings.telemetrySymbols = TelemetrySymbols();
    f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 1.99, settings);
    EXPECT_FALSE(isGrey(at(f, 960, 78))); // the bar: bottom 76, centre line 104
    f = greyFrame(1920, 1080);
    ReelBurnInStage::apply(f, 2.0, settings);
    EXPECT_TRUE(isGrey(at(f, 960, 78)));
}

TEST(ReelBurnInStage, MapsAppendedWhileFramesDrawAreSafe)
{
    ReelBurnInSettings settings = plainClip();
    settings.mapBox = std::make_shared<CompilationMapEntriesBox>();
    // The thread holds its own shared_ptr to the box and appends 200 entries while the main thread
    // draws 50 frames from the same box; none of the appends may be lost.
    std::thread filler([box = settings.mapBox] {
        for (int i = 0; i < 200; ++i)
            box->append({i * 0.5, QImage(), QStringLiteral("Street %1").arg(i)});
    });
    QImage f = greyFrame(320, 180);
    for (int i = 0; i < 50; ++i)
        ReelBurnInStage::apply(f, i * 0.1, settings);
    filler.join();
    EXPECT_EQ(settings.mapBox->entries().size(), 200u);
}

TEST(ReelBurnInStage, GoldenFrame)
{
    // Regenerate with VP_UPDATE_GOLDEN=1 ./build/tests/test_highlights --gtest_filter='*GoldenFrame'
    // The telemetry overlay has pictures of its own; this one holds the stage's own elements.
    ReelBurnInSettings settings = plainClip();
    // Turns on the replay badge, the map panel with a two-line address and the app logo, so the
    // golden frame holds every element the stage draws by itself.
    settings.timestampMap.spans.front().isReplay = true;
    settings.burnTimestamp = true;
    settings.mapBox = std::make_shared<CompilationMapEntriesBox>(std::vector<CompilationMapEntry>{
        {0, solid(110, 110, QColor(30, 40, 60)), QStringLiteral("Quay Street\nAuckland")}});
    settings.burnLogo = true;
    settings.logoImage = Symbols::namedImage(u"logo_app");
    QImage f = greyFrame(960, 540);
    ReelBurnInStage::apply(f, 0.3125, settings);
    // Compares the frame with the stored "reel-burn-in" image in the highlights set.
    golden::expectMatches(f, "highlights", "reel-burn-in");
}

} // namespace reel_burn_in_stage_test
