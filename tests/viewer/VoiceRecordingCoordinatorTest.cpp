// A finished recording reaches its target on the main thread, and only while both the
// coordinator and the target's owner live.
#include "viewer/VoiceRecordingCoordinator.h"

#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace voice_recording_coordinator_test
{

namespace
{

struct Target : IVoiceRecordingTarget {
    std::vector<std::pair<QString, std::optional<QString>>> finished;
    std::vector<bool> onMainThread;
    void finishVoiceRecording(const QString &file, const std::optional<QString> &error) override
    {
        finished.emplace_back(file, error);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
};

void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(VoiceRecordingCompletion, HandedToTheMainThreadOnlyWhileEveryoneLives)
{
    enum class Gone { nothing, owner, coordinator };
    struct Case {
        Gone gone;
        std::optional<QString> error;
        bool reaches;
    } cases[] = {
        {Gone::nothing, std::nullopt, true},
        {Gone::nothing, QString("Recording failed: disk full"), true}, // the error travels with it
        {Gone::owner, std::nullopt, false},
        {Gone::coordinator, std::nullopt, false},
    };
    for (const Case &c : cases) {
        Target target;
        auto owner = std::make_unique<QObject>();
        auto coordinator = std::make_unique<VoiceRecordingCoordinator>(owner.get(), &target);
        const VoiceRecordingCoordinator::Completion completion = coordinator->completion();
        // The recorder calls back on a thread of its own and does not wait.
        std::thread recorder([&] { completion("/e/voiceovers/voice_1.m4a", c.error); });
        recorder.join();
        EXPECT_TRUE(target.finished.empty()) << "not inline";
        if (c.gone == Gone::owner)
            owner.reset();
        if (c.gone == Gone::coordinator)
            coordinator.reset();
        drain();
        ASSERT_EQ(target.finished.size(), c.reaches ? 1u : 0u);
        if (c.reaches) {
            EXPECT_EQ(target.finished[0].first, "/e/voiceovers/voice_1.m4a");
            EXPECT_EQ(target.finished[0].second, c.error);
            EXPECT_TRUE(target.onMainThread[0]);
        }
    }
    // The delegate call on the main thread is not inline either.
    Target target;
    QObject owner;
    VoiceRecordingCoordinator coordinator(&owner, &target);
    coordinator.didFinishRecording("/e/voiceovers/voice_2.m4a", std::nullopt);
    EXPECT_TRUE(target.finished.empty());
    drain();
    EXPECT_EQ(target.finished.size(), 1u);
}

} // namespace voice_recording_coordinator_test
