// The length on each library row: the estimate from the minute files' names at first, then the
// length the viewer measures, read off the GUI thread, on generated events of 16, 8 and 12 seconds.

#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/EventListModel.h"
#include "ui/library/EventListView.h"
#include "ui/library/EventRowDelegate.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <deque>

namespace library_row_length_test
{

namespace
{

const QDateTime kDay(QDate(2024, 5, 1), QTime(15, 47, 58));
constexpr double kFps = 10;

sample::EventSpec eventSpec(const QDateTime &start, int minutes, double secondsPerMinute)
{
    sample::EventSpec spec;
    spec.start = start;
    spec.minutes = minutes;
    spec.secondsPerMinute = secondsPerMinute;
    spec.size = QSize(32, 32);
    spec.fps = kFps;
    spec.cameras = QStringList{"front", "back"};
    spec.telemetry = false;
    return spec;
}

// The library window over three events: two minutes of 8 s, one of 8 s and three of 4 s. Work
// of the library's statistics runs where `executor` says (empty: the program's worker pool).
struct LengthsLibrary {
    LibraryTestBed bed;
    ScriptedChooser chooser;
    std::unique_ptr<ContentView> view;
    QString sixteen, eight, twelve;

    explicit LengthsLibrary(LibraryViewModel::BackgroundExecutor executor)
    {
        const QString saved = bed.root + "/lib/SavedClips";
        QString error;
        sixteen = sample::writeEvent(saved, eventSpec(kDay, 2, 8), &error);
        eight = sample::writeEvent(saved, eventSpec(kDay.addDays(1), 1, 8), &error);
        twelve = sample::writeEvent(saved, eventSpec(kDay.addDays(2), 3, 4), &error);
        EXPECT_FALSE(sixteen.isEmpty() || eight.isEmpty() || twelve.isEmpty()) << error.toStdString();
        LibraryViewModel &model = bed.makeModel();
        model.setStatisticsExecutor(std::move(executor));
        view = std::make_unique<ContentView>(model, *bed.defaults, bed.undo, chooser);
        view->resize(900, 600);
        view->show();
        model.importFolders({bed.root + "/lib"});
    }

    // The length the event's row shows (empty: none).
    QString lengthText(const QString &folder)
    {
        const ClipModel clip = bed.listed(folder);
        EventListView &list = *view->findChild<EventListView *>();
        const QRect rowRect = list.visualRect(list.rows().index(list.rows().rowOf(clip.id)));
        const EventRowLayout layout = list.rowDelegate().layoutFor(rowRect, clip, list.font());
        for (const auto &item : list.rowDelegate().badgeItems(layout.badges, clip, false,
                                                              EventRowDelegate::caption2Font(list.font()),
                                                              QColor(Qt::black), 1.0))
            if (item.symbol == "clock")
                return item.text;
        return {};
    }
    QStringList lengthTexts() { return {lengthText(sixteen), lengthText(eight), lengthText(twelve)}; }
};

// Statistics work held in order; the test runs it one job at a time, as the pool would, and
// notes what the rows show after each.
struct Jobs {
    std::deque<std::function<LibraryViewModel::BackgroundStep()>> held;

    LibraryViewModel::BackgroundExecutor executor()
    {
        return [this](std::function<LibraryViewModel::BackgroundStep()> work) {
            held.push_back(std::move(work));
        };
    }
    // The texts the rows showed, from now on while every held job ran (each change once).
    std::vector<QStringList> runAll(LengthsLibrary &lib)
    {
        std::vector<QStringList> seen{lib.lengthTexts()};
        while (!held.empty()) {
            auto work = std::move(held.front());
            held.pop_front();
            work()();
            const QStringList now = lib.lengthTexts();
            if (seen.back() != now)
                seen.push_back(now);
        }
        return seen;
    }
};

} // namespace

TEST(LibraryRowLength, RowsShowTheEstimateThenTheLengthTheViewerMeasures)
{
    Jobs jobs;
    LengthsLibrary lib(jobs.executor());
    // Nothing known, then the minutes' count, then the headers' lengths.
    const QStringList measured{"0:16", "0:08", "0:12"};
    EXPECT_EQ(jobs.runAll(lib), (std::vector<QStringList>{{"", "", ""}, {"2:00", "1:00", "3:00"}, measured}));

    // Read again with the files unchanged: the measured lengths stay, nothing is read again.
    lib.bed.model->refreshEventDurations();
    ASSERT_EQ(jobs.held.size(), 1u);
    EXPECT_EQ(jobs.runAll(lib), std::vector<QStringList>{measured});

    // A third minute of 8 s joins the first event: its length is measured again.
    sample::FileSpec minute;
    minute.size = QSize(32, 32);
    minute.fps = kFps;
    minute.frames = int(8 * kFps);
    const QString name = kDay.addSecs(120).toString("yyyy-MM-dd_HH-mm-ss");
    for (const char *camera : {"front", "back"}) {
        QString error;
        ASSERT_TRUE(sample::writeCameraFile(lib.sixteen + "/" + name + "-" + camera + ".mp4", minute, &error))
            << error.toStdString();
    }
    lib.bed.model->refreshEventDurations();
    EXPECT_EQ(jobs.runAll(lib),
              (std::vector<QStringList>{measured, {"3:00", "0:08", "0:12"}, {"0:24", "0:08", "0:12"}}));
}

TEST(LibraryRowLength, LengthsAreMeasuredOnTheWorkerPool)
{
    LengthsLibrary lib({});
    const QDeadlineTimer deadline(60000);
    while (lib.lengthTexts() != QStringList({"0:16", "0:08", "0:12"}) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(lib.lengthTexts(), QStringList({"0:16", "0:08", "0:12"}));
}

} // namespace library_row_length_test
