// The LUT panel's rules over a viewer model on fake players: slots, the default LUT, the split
// bar and the intensity, with .cube files written at test time and read off the GUI thread.
#include "model/DefaultLUTStore.h"
#include "model/EventSidecarStore.h"
#include "platform/AppPools.h"
#include "platform/Scheduler.h"
#include "platform/UserDefaults.h"
#include "support/WindowWait.h"
#include "ui/viewer/LUTCompareModel.h"
#include "ui/viewer/LUTPanelModel.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/FakeCameraPlayer.h"
#include "viewer/media/VirtualClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <deque>

namespace viewer_lut_panel_test
{

namespace
{

using window_test::waitUntil;

bool writeCube(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

QByteArray cubeOfTwo()
{
    QByteArray t = "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i)
        t += QByteArray::number(i & 1) + " " + QByteArray::number((i >> 1) & 1) + " " +
             QByteArray::number((i >> 2) & 1) + "\n";
    return t;
}

struct LutPanelBed {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    EventSidecarStore sidecar;
    ManualScheduler scheduler;
    VirtualClock clock;
    std::unique_ptr<ViewerViewModel> model;
    std::unique_ptr<LUTPanelModel> panel;
    std::deque<std::optional<QString>> answers;
    QStringList titles, startFolders;
    int shownAgain = 0;
    std::atomic<int> parses{0};
    std::atomic<bool> parsedOnGuiThread{false};

    LutPanelBed()
    {
        sidecar.setReadOnly(true);
        ViewerViewModel::Environment env{
            defaults, sidecar, scheduler, AppPools::current(), FakeCameraPlayer::factory(clock), nullptr, {}};
        ViewerSources sources;
        sources.folder = dir.filePath("event");
        model = std::make_unique<ViewerViewModel>(sources, env);
        panel = std::make_unique<LUTPanelModel>(*model, defaults);
        panel->chooseFile = [this](const QString &title, const QString &start,
                                   std::function<void(std::optional<QString>)> done) {
            titles << title;
            startFolders << start;
            std::optional<QString> a = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty())
                answers.pop_front();
            done(a);
        };
        panel->showPanelAgain = [this] { ++shownAgain; };
        QThread *gui = QThread::currentThread();
        panel->parse = [this, gui](const QString &path) {
            ++parses;
            if (QThread::currentThread() == gui)
                parsedOnGuiThread = true;
            return LUTData::parseCube(path);
        };
    }
    bool settle()
    {
        return waitUntil([&] { return panel->parsesInFlight() == 0; }, 60000);
    }
    QString cube(const QString &name) { return dir.filePath(name); }
};

} // namespace

TEST(ViewerLUTPanel, LoadingClearingAndChoosingSlotsReadFilesOffTheGuiThread)
{
    LutPanelBed bed;
    ASSERT_TRUE(writeCube(bed.cube("a/look.cube"), cubeOfTwo()));
    ASSERT_TRUE(writeCube(bed.cube("bad.cube"), "TITLE \"x\"\n"));
    ASSERT_TRUE(writeCube(bed.cube("huge.cube"), "LUT_3D_SIZE 300\n"));
    LUTPanelModel &p = *bed.panel;
    ViewerViewModel &vm = *bed.model;
    EXPECT_FALSE(p.hasActiveLUT());

    bed.answers = {bed.cube("a/look.cube")};
    p.loadLUTIntoSlot(0);
    EXPECT_EQ(bed.titles, QStringList{"Select LUT File"});
    EXPECT_FALSE(vm.lutState().lutSlots()[0]) << "the file is read on a worker, not inside the call";
    ASSERT_TRUE(bed.settle());
    ASSERT_TRUE(vm.lutState().lutSlots()[0]);
    EXPECT_EQ(vm.lutState().lutSlots()[0]->name, "look");
    EXPECT_EQ(vm.lutState().activeLUTIndex(), 0);
    EXPECT_TRUE(p.hasActiveLUT());
    EXPECT_FALSE(bed.parsedOnGuiThread);
    EXPECT_EQ(bed.defaults.string("LastLUTFolderPath"), bed.cube("a"));
    EXPECT_TRUE(waitUntil([&] { return bed.shownAgain == 1; }));

    // Failures: the parser's own texts, unprefixed; the slot stays empty. The size is bounded.
    struct Bad {
        const char *file;
        const char *text;
    } bad[] = {{"bad.cube", "Invalid .cube file: No LUT_3D_SIZE found"},
               {"huge.cube", "Invalid .cube file: LUT_3D_SIZE must be at most 256"}};
    for (const Bad &b : bad) {
        bed.answers = {bed.cube(b.file)};
        p.loadLUTIntoSlot(1);
        ASSERT_TRUE(bed.settle());
        EXPECT_EQ(p.lutLoadError().value_or(""), b.text) << b.file;
        EXPECT_FALSE(vm.lutState().lutSlots()[1]);
    }
    // The next start folder is the last chosen file's; a cancel clears the error and brings the
    // popover back, nothing else.
    bed.answers = {std::nullopt};
    p.loadLUTIntoSlot(1);
    EXPECT_EQ(bed.startFolders.back(), bed.dir.path());
    EXPECT_FALSE(p.lutLoadError());
    EXPECT_FALSE(vm.lutState().lutSlots()[1]);

    // Clearing the active slot: no LUT active, the index stays.
    p.clearSlot(0);
    EXPECT_FALSE(vm.lutState().lutSlots()[0]);
    EXPECT_EQ(vm.lutState().activeLUTIndex(), 0);
    EXPECT_FALSE(p.hasActiveLUT());
    const auto row =
        lutpanel::slotRow(0, vm.lutState().lutSlots(), vm.lutState().activeLUTIndex(), p.currentDefault());
    EXPECT_FALSE(row.radioOn);
    EXPECT_FALSE(row.radioEnabled);
    EXPECT_EQ(row.label, "Slot 1");
    // installLUT bounds: an index equal to the slot count changes nothing.
    vm.lutState().installLUT(LUTData{"x", QByteArray(8 * 16, 0), 2, "/x.cube"}, 3);
    EXPECT_FALSE(vm.lutState().lutSlots()[0] || vm.lutState().lutSlots()[1] || vm.lutState().lutSlots()[2]);
    vm.lutState().installLUT(LUTData{"x", QByteArray(8 * 16, 0), 2, "/x.cube"}, 2);
    EXPECT_EQ(vm.lutState().activeLUTIndex(), 2);
    p.selectSlot(2);
    EXPECT_TRUE(p.hasActiveLUT());
}

TEST(ViewerLUTPanel, TheDefaultLUTIsTheSameFileByPath)
{
    LutPanelBed bed;
    ASSERT_TRUE(writeCube(bed.cube("a/look.cube"), cubeOfTwo()));
    ASSERT_TRUE(writeCube(bed.cube("b/look.cube"), cubeOfTwo()));
    LUTPanelModel &p = *bed.panel;
    ViewerViewModel &vm = *bed.model;
    bed.answers = {bed.cube("a/look.cube"), bed.cube("b/look.cube"), bed.cube("a/look.cube")};
    for (int slot : {0, 1, 2}) {
        p.loadLUTIntoSlot(slot);
        ASSERT_TRUE(bed.settle());
    }
    // Slot 0's file becomes the default: both rows holding it show the star, the other not.
    p.toggleDefault(0);
    ASSERT_TRUE(p.currentDefault());
    EXPECT_EQ(p.currentDefault()->filePath, bed.cube("a/look.cube"));
    auto star = [&](int n) {
        return lutpanel::slotRow(n, vm.lutState().lutSlots(), vm.lutState().activeLUTIndex(),
                                 p.currentDefault());
    };
    EXPECT_TRUE(star(0).isDefault);
    EXPECT_FALSE(star(1).isDefault) << "the same name in another folder is another file";
    EXPECT_TRUE(star(2).isDefault);
    EXPECT_EQ(star(0).starHelp, "Remove as default LUT");
    EXPECT_EQ(star(1).starHelp, "Set as default LUT");
    EXPECT_EQ(star(0).dimensionText, QString("2") + QChar(0x00B3));
    // Applying the default selects the first slot with its file and reads nothing.
    vm.lutState().setActiveLUTIndex(1);
    const int parses = bed.parses;
    p.applyDefaultLUT();
    EXPECT_EQ(vm.lutState().activeLUTIndex(), 0);
    EXPECT_EQ(bed.parses, parses);
    // Another slot's star makes that file the default; its star again removes it.
    p.toggleDefault(1);
    EXPECT_EQ(p.currentDefault()->filePath, bed.cube("b/look.cube"));
    p.toggleDefault(1);
    EXPECT_FALSE(p.currentDefault());
    EXPECT_FALSE(bed.defaults.contains(QString::fromLatin1(DefaultLUTStore::defaultsKey)));

    // A default whose file sits in no slot while all are full: occupied, nothing changes.
    DefaultLUTStore(bed.defaults).save({"other", bed.cube("c/other.cube"), 2});
    p.reloadDefault();
    p.applyDefaultLUT();
    EXPECT_EQ(p.lutLoadError().value_or(""), "All slots are occupied \u2014 clear a slot first");
    // With a slot free but the file gone: the file system's message after the prefix.
    p.clearSlot(1);
    p.applyDefaultLUT();
    ASSERT_TRUE(bed.settle());
    EXPECT_TRUE(p.lutLoadError().value_or("").startsWith("Default LUT unavailable: "));
    EXPECT_FALSE(vm.lutState().lutSlots()[1]);
    // Once the file exists it goes into the first free slot and is active.
    ASSERT_TRUE(writeCube(bed.cube("c/other.cube"), cubeOfTwo()));
    p.applyDefaultLUT();
    ASSERT_TRUE(bed.settle());
    EXPECT_FALSE(p.lutLoadError());
    ASSERT_TRUE(vm.lutState().lutSlots()[1]);
    EXPECT_EQ(vm.lutState().lutSlots()[1]->name, "other");
    EXPECT_EQ(vm.lutState().activeLUTIndex(), 1);
}

TEST(ViewerLUTPanel, SplitBarBypassAndIntensityTexts)
{
    LutPanelBed bed;
    LUTPanelModel &p = *bed.panel;
    EXPECT_EQ(p.splitMode(), "vertical");
    EXPECT_FALSE(p.bypassed());
    // The lit mode pressed again bypasses; pressed again (or any mode) turns the LUT back on.
    p.selectSplitMode("vertical");
    EXPECT_TRUE(p.bypassed());
    p.selectSplitMode("vertical");
    EXPECT_FALSE(p.bypassed());
    p.selectSplitMode("vertical");
    p.selectSplitMode("full");
    EXPECT_FALSE(p.bypassed());
    EXPECT_EQ(p.splitMode(), "full");
    p.toggleBypass();
    EXPECT_TRUE(p.bypassed());

    auto buttons = lutpanel::splitButtons("horizontal", false);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].help, "Vertical split (left/right)");
    EXPECT_TRUE(buttons[1].teal);
    EXPECT_EQ(buttons[1].help, "Press again to bypass LUT");
    EXPECT_EQ(buttons[2].help, "Full frame (LUT only, no split)");
    EXPECT_EQ(buttons[3].symbol, "power");
    EXPECT_EQ(buttons[3].help, "Disable LUT");
    buttons = lutpanel::splitButtons("diagonal", true);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(buttons[size_t(i)].teal) << "an unknown stored mode lights no button";
    EXPECT_FALSE(buttons[3].teal);
    EXPECT_EQ(buttons[3].help, "LUT disabled \u2014 click to enable");
    bed.defaults.setString("lutSplitMode", "diagonal");
    p.selectSplitMode("horizontal");
    EXPECT_EQ(p.splitMode(), "horizontal");
    EXPECT_FALSE(p.bypassed());

    struct Pct {
        double v;
        const char *text;
    } pcts[] = {{0.999, "99%"}, {1.0, "100%"}, {0.0, "0%"}, {0.5, "50%"}};
    for (const Pct &c : pcts)
        EXPECT_EQ(lutpanel::intensityText(c.v), c.text);
    p.setIntensity(1.5);
    EXPECT_DOUBLE_EQ(bed.model->lutState().lutIntensity(), 1.0);
    p.setIntensity(-1);
    EXPECT_DOUBLE_EQ(bed.model->lutState().lutIntensity(), 0.0);
}

// The compare halves of the split mask: exact halves meeting on the middle line, the whole
// rectangle when not active, nothing of an empty rectangle.
TEST(ViewerLUTPanel, SplitMaskHalves)
{
    using lutcompare::splitMask;
    struct Case {
        QRectF rect;
        bool showFirst, horizontal, active;
        QRectF expected;
    } cases[] = {
        {{0, 0, 101, 50}, true, false, true, {0, 0, 50.5, 50}},
        {{0, 0, 101, 50}, false, false, true, {50.5, 0, 50.5, 50}},
        {{10, 20, 100, 60}, true, true, true, {10, 20, 100, 30}},
        {{10, 20, 100, 60}, false, true, true, {10, 50, 100, 30}},
        {{10, 20, 100, 60}, false, true, false, {10, 20, 100, 60}},
        {{10, 20, 100, 60}, true, false, false, {10, 20, 100, 60}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitMask(c.rect, c.showFirst, c.horizontal, c.active), c.expected)
            << c.showFirst << c.horizontal << c.active;
    for (bool first : {false, true})
        for (bool horizontal : {false, true})
            for (bool active : {false, true}) {
                EXPECT_TRUE(splitMask(QRectF(5, 5, 0, 40), first, horizontal, active).isEmpty());
                EXPECT_TRUE(splitMask(QRectF(5, 5, 40, 0), first, horizontal, active).isEmpty());
            }
}

// A slot filled while the chosen file was read keeps what it got: the file goes to the first
// slot still empty, or, with none left, nowhere.
TEST(ViewerLUTPanel, AFileReadOffTheGuiThreadGoesOnlyIntoAnEmptySlot)
{
    LutPanelBed bed;
    ASSERT_TRUE(writeCube(bed.cube("late.cube"), cubeOfTwo()));
    ASSERT_TRUE(writeCube(bed.cube("first.cube"), cubeOfTwo()));
    LUTPanelModel &p = *bed.panel;
    ViewerViewModel &vm = *bed.model;
    std::atomic<bool> release{false};
    bed.panel->parse = [&release](const QString &path) {
        while (!release)
            QThread::msleep(2);
        return LUTData::parseCube(path);
    };
    const LUTData first = LUTData::parseCube(bed.cube("first.cube")).takeLut();

    bed.answers = {bed.cube("late.cube")};
    p.loadLUTIntoSlot(0);
    vm.lutState().installLUT(first, 0); // filled meanwhile
    release = true;
    ASSERT_TRUE(bed.settle());
    ASSERT_TRUE(vm.lutState().lutSlots()[0]);
    EXPECT_EQ(vm.lutState().lutSlots()[0]->name, "first");
    ASSERT_TRUE(vm.lutState().lutSlots()[1]);
    EXPECT_EQ(vm.lutState().lutSlots()[1]->name, "late");

    // Every slot filled while the file was read: nothing is replaced.
    release = false;
    vm.lutState().setLutSlots({std::nullopt, vm.lutState().lutSlots()[1], vm.lutState().lutSlots()[1]});
    bed.answers = {bed.cube("late.cube")};
    p.loadLUTIntoSlot(0);
    vm.lutState().installLUT(first, 0);
    release = true;
    ASSERT_TRUE(bed.settle());
    EXPECT_EQ(vm.lutState().lutSlots()[0]->name, "first");
    EXPECT_EQ(p.lutLoadError().value_or(""), "All slots are occupied \u2014 clear a slot first");
}

} // namespace viewer_lut_panel_test
