// The main picture of the real viewer window over generated footage stays whole, centred and in
// its own proportions whatever rows open and close around it (the audio panel, trim mode, the
// plate tools, the LUT panel) and whatever the window's size.
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "sample/SampleFootage.h"
#include "support/ViewerWindowFixture.h"
#include "support/WindowWait.h"
#include "ui/audio/AudioMixPanelView.h"
#include "ui/common/VideoView.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerOverlayLayout.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/ViewerViewModel.h"

#include <QToolButton>

#include <string>
#include <vector>

namespace viewer_picture_fit_test
{

namespace
{

using window_test::pumpFor;
using window_test::waitUntil;
using C = ViewerControlBar::Command;

struct Fixture : viewer_window_test::GeneratedEvent {
    Fixture() : GeneratedEvent(QTime(14, 0, 0)) {}
};

// What a user sees of the main picture: the video view inside the camera row, laid out for the
// row's present size (the frame in which the picture is fitted, centred), with the overlays over
// the whole row.
void expectPictureWhole(ViewerView &view, const std::string &where)
{
    VideoView *video = view.mainVideoView();
    QWidget *area = video->parentWidget();
    ASSERT_TRUE(area) << where;
    const QRect frame = ViewerOverlayLayout::pictureFrame(area->size()).toAlignedRect();
    EXPECT_EQ(video->geometry(), frame)
        << where << ": row " << area->width() << "x" << area->height() << ", picture " << video->width()
        << "x" << video->height() << " at " << video->x() << "," << video->y();
    EXPECT_TRUE(area->rect().contains(video->geometry())) << where << ": the picture runs past its row";
    EXPECT_EQ(view.overlayView()->geometry(), area->rect()) << where << ": the overlays follow the row";
}

} // namespace

// Opening and closing a row under the cameras (the audio panel in the strip's place, the cut
// tools of trim mode, the plate tools, the LUT popover) leaves the picture whole in the camera
// row's new size, at the smallest window, a laptop's and a large one.
TEST(ViewerPictureFit, ThePictureFollowsTheCameraRowAsPanelsOpenAndClose)
{
    Fixture fx;
    ASSERT_FALSE(fx.folder.isEmpty());
    for (const QSize size : {QSize(900, 600), QSize(1280, 800), QSize(1920, 1080)}) {
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        ViewerWindow window(fx.folder, *fx.defaults, AppPools::current(), nullptr, nullptr,
                            /*readOnly=*/true);
        window.resize(size);
        window.show();
        ASSERT_TRUE(viewer_window_test::openReady(window)) << at;
        ViewerView &view = *window.view();
        pumpFor(50);
        expectPictureWhole(view, at + " opened");

        QToolButton *audio = view.controlBar()->button(C::audio);
        audio->click();
        ASSERT_TRUE(waitUntil([&] { return view.audioPanel() && view.audioPanel()->isVisible(); })) << at;
        pumpFor(50);
        expectPictureWhole(view, at + " audio panel");

        // Further tools while the panel is open, each on and off again.
        for (const C c : {C::trim, C::plates, C::lut}) {
            const std::string what = at + " audio panel + tool " + std::to_string(int(c));
            QToolButton *b = view.controlBar()->button(c);
            ASSERT_TRUE(b->isEnabled()) << what;
            b->click();
            pumpFor(50);
            expectPictureWhole(view, what + " on");
            b->click();
            pumpFor(50);
            expectPictureWhole(view, what + " off");
        }

        // The window grows and shrinks with the panel open.
        window.resize(size + QSize(120, 90));
        pumpFor(50);
        expectPictureWhole(view, at + " audio panel, larger window");
        window.resize(size);
        pumpFor(50);

        audio->click();
        ASSERT_TRUE(waitUntil([&] { return !view.audioPanel()->isVisible(); })) << at;
        pumpFor(50);
        expectPictureWhole(view, at + " audio panel closed");
    }
}

} // namespace viewer_picture_fit_test
