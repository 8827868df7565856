// The highlight reel editor reads under a light and a dark desktop palette: the toolbar's name,
// buttons and glyphs, the ALL CLIPS header, and every text and glyph the clip list paints (the
// INTRO and OUTRO captions, the transition pickers with their lengths and steps, each clip's
// handle, name, camera, lengths, overlay switches on and off and remove button, and the total)
// stand 4.5:1 from what they are drawn on, measured in the real window's pixels.

#include "highlights/CompilationStore.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "support/DesktopPaletteScope.h"
#include "support/WindowTexts.h"
#include "support/WindowWait.h"
#include "ui/highlights/CompilationView.h"
#include "ui/highlights/ReelClipFrameCache.h"
#include "ui/highlights/ReelClipListLayout.h"
#include "ui/highlights/ReelClipListView.h"
#include "platform/Scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace reel_editor_readability_test
{

namespace
{
using Kind = ReelClipListLayout::Kind;

CompilationClip clipNamed(const QString &name, ClipTransition transition)
{
    CompilationClip c;
    c.id = QUuid::createUuid();
    c.eventFolderPath = QStringLiteral("/events/") + name;
    c.eventName = name;
    c.cameraLabel = QStringLiteral("Front");
    c.inSeconds = 2;
    c.outSeconds = 6;
    c.transition = transition;
    c.transitionDuration = 0.5;
    return c;
}
} // namespace

class ReelEditorReadability : public ::testing::TestWithParam<sample::DesktopPalette>
{
};

TEST_P(ReelEditorReadability, EveryTextAndGlyphReads)
{
    const desktop_palette::Scope palette(GetParam());
    const std::string name = std::string("reel-editor-") + desktop_palette::nameOf(GetParam());
    QTemporaryDir dir;
    CompilationStore store(dir.filePath(QStringLiteral("compilations.json")));
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    ManualScheduler scheduler;

    // A reel of two clips, a dissolve between them and a fade in and out; the first clip with
    // its telemetry bar and map switched on, the rest off.
    Compilation reel = store.createCompilation(QStringLiteral("Road trip"));
    CompilationClip first = clipNamed(QStringLiteral("Coast road"), ClipTransition::cut);
    first.burnTelemetryBar = first.burnMap = true;
    store.addClip(first, reel.id);
    store.addClip(clipNamed(QStringLiteral("Mountain pass"), ClipTransition::crossDissolve), reel.id);
    reel = *store.compilation(reel.id);
    reel.introTransition = reel.outroTransition = ClipTransition::blackFade;
    ASSERT_TRUE(store.update(reel));

    CompilationEditorController::Dependencies deps;
    deps.scheduler = &scheduler;
    deps.eventInLibrary = [](const QString &) { return true; };
    deps.reveal = [](const QString &) {};
    auto frames = std::make_unique<ReelClipFrameCache>(
        AppPools::current().reelFrames(),
        [](const CompilationClip &, const std::atomic<bool> *) { return std::optional<QImage>(); },
        [](const CompilationClip &, const std::atomic<bool> *) { return std::vector<QImage>{}; });
    CompilationView view(store, reel.id, defaults, AppPools::current(), deps, nullptr, std::move(frames));
    view.resize(1000, 560);
    view.show();
    window_test::pumpFor(100);
    ReelClipListView &list = *view.clipList();
    ASSERT_NE(list.listLayout().find(Kind::clipRow, 1), nullptr) << "both clips are listed";
    if (const QString shots = qEnvironmentVariable("VP_SHOT_DIR"); !shots.isEmpty())
        ink_contrast::render(view, view.rect(), 1).save(shots + "/" + QString::fromStdString(name) + ".png");

    // The widgets: toolbar and header.
    window_texts::expectEveryTextReads(view, name);

    // What the list paints.
    int measured = 0;
    const ink_contrast::Reading *lowest = nullptr;
    std::vector<ink_contrast::Reading> readings;
    readings.reserve(64);
    std::string lowestWhat;
    auto expectReads = [&](const std::string &what, const QRect &rect) {
        ASSERT_FALSE(rect.isEmpty()) << what;
        readings.push_back(ink_contrast::read(view, QRect(list.mapTo(&view, rect.topLeft()), rect.size())));
        const ink_contrast::Reading &r = readings.back();
        EXPECT_GE(r.ratio, contrast::kText) << name << ": " << what << ": " << r;
        if (!lowest || r.ratio < lowest->ratio) {
            lowest = &r;
            lowestWhat = what;
        }
        ++measured;
    };
    auto expectPickerReads = [&](const std::string &what, const QRect &row, bool caption) {
        const auto parts = ReelClipListLayout::pickerParts(row.adjusted(20, 2, -20, -2), caption, true);
        if (caption)
            expectReads(what + " caption", parts.caption);
        expectReads(what + " picker", parts.picker.adjusted(2, 2, -2, -2));
        expectReads(what + " length", parts.frames);
        expectReads(what + " step down", parts.stepDown.adjusted(2, 4, -2, -4));
        expectReads(what + " step up", parts.stepUp.adjusted(2, 4, -2, -4));
    };
    expectPickerReads("INTRO", list.listLayout().find(Kind::intro, 0)->rect, true);
    expectPickerReads("OUTRO", list.listLayout().find(Kind::outro, 0)->rect, true);
    expectPickerReads("the dissolve", list.listLayout().find(Kind::transition, 1)->rect, false);
    for (int clip = 0; clip < 2; ++clip) {
        const std::string row = "clip " + std::to_string(clip) + " ";
        const auto parts = ReelClipListLayout::rowParts(list.listLayout().find(Kind::clipRow, clip)->rect);
        expectReads(row + "handle", parts.handle);
        expectReads(row + "name", parts.name);
        expectReads(row + "camera, length and source times", parts.info);
        for (size_t i = 0; i < parts.switches.size(); ++i)
            expectReads(row + "switch " + std::to_string(i), parts.switches[i]);
        expectReads(row + "remove", parts.remove);
    }
    expectReads("the total", list.listLayout().find(Kind::total, 0)->rect.adjusted(0, 4, -20, -8));
    if (lowest)
        std::cout << "[ readable ] " << name << "-list: " << measured << " texts and glyphs, the lowest "
                  << lowestWhat << ": " << *lowest << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Palettes, ReelEditorReadability,
                         ::testing::Values(sample::DesktopPalette::light, sample::DesktopPalette::dark),
                         [](const auto &info) { return std::string(desktop_palette::nameOf(info.param)); });

} // namespace reel_editor_readability_test
