// A split mirror dropped just before its event goes: the player is gone with the model, not at
// some later turn of the event loop, after the clock its decoding runs on has gone too.
#include "PlaybackTestBed.h"

namespace split_mirror_lifetime_test
{

using namespace fx;

class SplitMirrorLifetime : public PlaybackTestBed
{
};

TEST_F(SplitMirrorLifetime, ATornDownMirrorGoesWithTheModel)
{
    std::unique_ptr<ViewerViewModel> model = openWith({seg(0, std::nullopt)});
    model->setUpSplitMirror();
    wait(0.2);
    QPointer<FakeCameraPlayer> mirror = mirrors[0];
    ASSERT_EQ(model->splitMirrorPlayer(), mirror.data());
    model->tearDownSplitMirror();
    EXPECT_EQ(model->splitMirrorPlayer(), nullptr);
    // The window closes in the same turn: no event loop runs in between.
    model.reset();
    EXPECT_TRUE(mirror.isNull());
}

} // namespace split_mirror_lifetime_test
