/*
 * Runs one script of seeks, prerolls, observers, playing to the end and reversing against both the
 * real CameraPlayer on a clip file and the FakeCameraPlayer on a virtual clock, so the fake used
 * in engine tests keeps the real player's contract. Harness hides the difference: player() gives
 * the player and pass() lets wall or virtual time go by. Two further tests check the fake alone:
 * its recorded calls and scripted seek latency, and players seeked while playing resuming from one
 * instant.
 */
#include "PlayerTestSupport.h"

#include "viewer/media/CameraPlayer.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VideoSink.h"
#include "viewer/media/VirtualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace player_contract_test
{

using namespace player_test;

namespace
{

// One script run against the real player and the fake: the fake must keep the contract the
// engine relies on. The fake's seeks take a scripted latency on its virtual clock.
struct Harness {
    virtual ~Harness() = default;
    virtual ICameraPlayer &player() = 0;
    // Lets time pass: wall time for the real player, virtual time for the fake.
    virtual void pass(int ms) = 0;
    // Polls in 10 ms steps, up to 6000 of them or 60 s of passed time, and returns the predicate's
    // last value, so a timeout reads as false.
    bool waitFor(const std::function<bool()> &pred)
    {
        for (int i = 0; i < 6000 && !pred(); ++i)
            pass(10);
        return pred();
    }
};

struct RealHarness : Harness {
    // Waits until the status leaves unknown, so the script's readyToPlay check sees the item once
    // it has loaded.
    explicit RealHarness(const QString &path) : p(&clock, layoutOf({{path, MediaTime(3, 1)}}))
    {
        waitUntil([&] { return p.status() != ICameraPlayer::ItemStatus::unknown; });
    }
    ICameraPlayer &player() override { return p; }
    void pass(int ms) override { runFor(ms); }
    MasterClock clock;
    CameraPlayer p;
};

struct FakeHarness : Harness {
    FakeHarness() : p(&clock, options()) { QCoreApplication::processEvents(); }
    // Latencies of 30 ms for seeks and 20 ms for prerolls make completions arrive only after time
    // has passed, never inside the call.
    static FakeCameraPlayer::Options options()
    {
        FakeCameraPlayer::Options o;
        o.duration = MediaTime(3, 1);
        o.seekLatencyNs = 30'000'000;
        o.prerollLatencyNs = 20'000'000;
        return o;
    }
    ICameraPlayer &player() override { return p; }
    // Advances one millisecond at a time with events processed after each, so timers due within
    // the pass fire at their own millisecond rather than all at its end.
    void pass(int ms) override
    {
        for (int i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            QCoreApplication::processEvents();
        }
    }
    VirtualClock clock;
    FakeCameraPlayer p;
};

class PlayerContractTest : public ::testing::TestWithParam<bool>
{
  protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_path = writeClip(s_dir->path(), "contract", 108);
    }
    static void TearDownTestSuite() { delete s_dir; }

    // The parameter true chooses the real player and false the fake; the instantiation names the
    // two runs Real and Fake.
    void SetUp() override
    {
        if (GetParam())
            h = std::make_unique<RealHarness>(s_path);
        else
            h = std::make_unique<FakeHarness>();
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_path;
    std::unique_ptr<Harness> h;
};

TEST_P(PlayerContractTest, Script)
{
    ICameraPlayer &p = h->player();
    ASSERT_EQ(p.status(), ICameraPlayer::ItemStatus::readyToPlay);
    EXPECT_EQ(p.duration(), MediaTime(3, 1));
    EXPECT_NE(p.itemIdentity(), 0u);
    EXPECT_EQ(p.rate(), 0.0f);

    // Seeks: completions run later, exactly once; an interrupted one with false.
    std::vector<std::pair<int, bool>> done;
    // The second seek interrupts the first: the first completes with false, the second with true,
    // and the current time already reads the last target.
    p.seek(MediaTime(2, 1), [&](bool f) { done.push_back({1, f}); });
    p.seek(MediaTime(1, 1), [&](bool f) { done.push_back({2, f}); });
    EXPECT_TRUE(done.empty()) << "never inside the call";
    EXPECT_EQ(p.currentTime(), MediaTime(1, 1));
    ASSERT_TRUE(h->waitFor([&] { return done.size() == 2; }));
    // A further 50 ms after both completions shows that neither runs a second time.
    h->pass(50);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], std::make_pair(1, false));
    EXPECT_EQ(done[1], std::make_pair(2, true));
    EXPECT_EQ(p.currentTime(), MediaTime(1, 1));
    EXPECT_EQ(p.timeControlStatus(), ICameraPlayer::TimeControlStatus::paused);

    // Seeks beyond either end clamp.
    bool clamped = false;
    // A target of -5 s clamps to zero at once, before its completion arrives.
    p.seek(MediaTime(-5, 1), [&](bool) { clamped = true; });
    EXPECT_EQ(p.currentTime(), MediaTime::zero());
    ASSERT_TRUE(h->waitFor([&] { return clamped; }));

    // Preroll completes; a rate change cancels a pending one.
    std::vector<bool> prerolls;
    p.preroll(1.0f, [&](bool f) { prerolls.push_back(f); });
    ASSERT_TRUE(h->waitFor([&] { return prerolls.size() == 1; }));
    EXPECT_TRUE(prerolls[0]);

    // Observers tick while playing; the time moves with the clock.
    int ticks = 0;
    const auto token = p.addPeriodicTimeObserver(MediaTime(1, 20), [&](const MediaTime &) { ++ticks; });
    p.seek(MediaTime(2, 1));
    ASSERT_TRUE(h->waitFor([&] { return p.currentTime() == MediaTime(2, 1); }));
    // setRate while this preroll is pending cancels it, so its completion reports false.
    p.preroll(1.0f, [&](bool f) { prerolls.push_back(f); });
    p.setRate(1.0f);
    EXPECT_EQ(p.rate(), 1.0f);
    ASSERT_TRUE(h->waitFor([&] { return prerolls.size() == 2; }));
    EXPECT_FALSE(prerolls[1]);
    // With an observer every 1/20 s, 300 ms of play gives about six ticks; at least three are
    // required.
    h->pass(300);
    EXPECT_GT(p.currentTime(), MediaTime(2, 1));
    EXPECT_GE(ticks, 3);

    // The end: clamped, stopped, one notice.
    int ends = 0;
    QObject::connect(&p, &ICameraPlayer::reachedEnd, [&] { ++ends; });
    // Playing on from past 2 s reaches the 3 s end; reachedEnd fires once even after 50 ms more,
    // the rate drops to 0 and the time holds at the duration.
    ASSERT_TRUE(h->waitFor([&] { return ends > 0; }));
    h->pass(50);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(p.rate(), 0.0f);
    EXPECT_EQ(p.currentTime(), MediaTime(3, 1));
    p.removeTimeObserver(token);
    const int before = ticks;
    // A negative rate from the end moves backwards, while the count of the removed observer stays
    // where it was.
    p.setRate(-1.0f);
    EXPECT_TRUE(h->waitFor([&] { return p.currentTime() < MediaTime(3, 1); })) << "backwards from the end";
    EXPECT_EQ(ticks, before) << "a removed observer is not called";
    p.pause();
    EXPECT_EQ(p.timeControlStatus(), ICameraPlayer::TimeControlStatus::paused);
}

INSTANTIATE_TEST_SUITE_P(RealAndFake, PlayerContractTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Real" : "Fake"; });

TEST(FakeCameraPlayerTest, RecordsCallsAndTakesItsScriptedLatency)
{
    VirtualClock clock;
    FakeCameraPlayer::Options o;
    o.seekLatencyNs = 100'000'000;
    FakeCameraPlayer p(&clock, o);
    QCoreApplication::processEvents();
    bool done = false;
    // Seeks with tolerances of 1/36 s before and after; the call is recorded with its time and
    // tolerances.
    p.seek(MediaTime(5, 1), MediaTime(1, 36), MediaTime(1, 36), [&](bool) { done = true; });
    // At 99 ms of the 100 ms latency the seek is still pending; one more millisecond and two
    // rounds of event processing complete it.
    clock.advanceMs(99);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advanceMs(1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(done);
    ASSERT_EQ(p.calls().size(), 1u);
    EXPECT_EQ(p.calls()[0].kind, FakeCameraPlayer::Call::Kind::seek);
    EXPECT_EQ(p.calls()[0].time, MediaTime(5, 1));
    EXPECT_EQ(p.calls()[0].toleranceBefore, MediaTime(1, 36));
}

TEST(FakeCameraPlayerTest, PlayersStartedInOnePassShareTheInstantAndSeeksWhilePlayingContinueTogether)
{
    VirtualClock clock;
    FakeCameraPlayer::Options slow, fast;
    slow.seekLatencyNs = 80'000'000;
    fast.seekLatencyNs = 10'000'000;
    FakeCameraPlayer a(&clock, slow), b(&clock, fast);
    QCoreApplication::processEvents();
    a.setRate(1.0f);
    b.setRate(1.0f);
    clock.advanceMs(500);
    QCoreApplication::processEvents();
    // Both started in the same event pass, so after 500 ms they report the same time.
    EXPECT_EQ(a.currentTime(), b.currentTime());
    // The fast player's seek lands 70 ms before the slow one's, yet after 200 ms both report one
    // time beyond 10 s.
    a.seek(MediaTime(10, 1));
    b.seek(MediaTime(10, 1));
    for (int i = 0; i < 20; ++i) {
        clock.advanceMs(10);
        QCoreApplication::processEvents();
    }
    // b landed first but waited for a: both run from the same instant.
    EXPECT_EQ(a.currentTime(), b.currentTime());
    EXPECT_GT(a.currentTime(), MediaTime(10, 1));
}

} // namespace

} // namespace player_contract_test
