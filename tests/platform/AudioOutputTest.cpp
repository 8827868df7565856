#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <thread>

// The output feeds the engine from a thread of its own: the engine's clock moves on while the
// GUI thread is busy and runs no event loop (on machines without a device, the null sink's timer
// runs there too).
TEST(AudioOutput, RendersOnItsOwnThreadWhileTheGuiThreadIsBusy)
{
    AudioEngine engine;
    {
        AudioOutput output(engine);
        ASSERT_NE(output.outputThread(), nullptr);
        EXPECT_NE(output.outputThread(), QThread::currentThread());
        output.start();
        const double before = engine.engineTime();
        // Busy: no events are processed here for a while.
        for (int i = 0; i < 200 && engine.engineTime() - before < 0.05; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GT(engine.engineTime() - before, 0.05);
        output.stop();
    }
    // Destroyed: nothing renders any more.
    const double after = engine.engineTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(engine.engineTime(), after);
}
