// The library window's Import over a folder of drive backups: events are found however deep the
// drive copies lie, and a folder that holds none is named in a notice instead of importing
// nothing without a word.
#include "ScriptedChooser.h"
#include "library/LibraryTestBed.h"
#include "sample/SampleFootage.h"
#include "ui/library/ContentView.h"
#include "ui/library/LibraryWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

namespace library_deep_import_test
{

namespace
{

// Checks the condition before each timeout test, so a condition that already holds returns true at
// once. Otherwise it pumps events in slices of up to 20 ms with a 5 ms sleep between them, and
// gives up with false once more than `milliseconds` (default one minute) have passed.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Only boxes that are still visible count, so an alert that has been accepted and hidden drops out
// of the list even while it remains a child of the window.
QList<QMessageBox *> openAlerts(QWidget &window)
{
    QList<QMessageBox *> open;
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        if (box->isVisible())
            open.append(box);
    return open;
}

// A one-camera event of one short minute in `category` below `parent`.
QString writeDeepEvent(const QString &category, const QDateTime &start)
{
    // One minute of one second at 10 fps and a single camera without telemetry keeps the written
    // footage as small as an event can be. The standardized path is what the listed ids are
    // compared with.
    sample::EventSpec spec;
    spec.start = start;
    spec.minutes = 1;
    spec.secondsPerMinute = 1;
    spec.fps = 10;
    spec.cameras = {"front"};
    spec.telemetry = false;
    return paths::standardized(sample::writeEvent(category, spec));
}

} // namespace

TEST(LibraryDeepImport, DriveCopiesAreFoundAndAFolderWithoutEventsIsNamed)
{
    LibraryTestBed bed;
    const QString footage = bed.root + "/footage";
    // Both events lie three levels below the imported folder, inside separate drive copies, on
    // different days. The sorted expected list is therefore fixed.
    const QStringList events{
        writeDeepEvent(footage + "/usbA/TeslaCam/SavedClips", QDateTime(QDate(2024, 5, 1), QTime(9, 0))),
        writeDeepEvent(footage + "/usbB/TeslaCam/SentryClips", QDateTime(QDate(2024, 5, 2), QTime(9, 0)))};
    // An empty path means an event could not be written, and the expectations below would then be
    // meaningless.
    ASSERT_FALSE(events.contains(QString()));
    const QString empty = bed.root + "/empty";
    // The folder has a drive's TeslaCam/SavedClips shape and a stray file, so it looks like a
    // drive copy yet holds no event.
    ASSERT_TRUE(QDir().mkpath(empty + "/TeslaCam/SavedClips"));
    QFile(empty + "/TeslaCam/readme.txt").open(QIODevice::WriteOnly);

    LibraryViewModel &model = bed.makeModel();
    ScriptedChooser chooser;
    ContentView view(model, *bed.defaults, bed.undo, chooser);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(waitFor([&] { return model.isLoaded(); }));

    // Cases run in order on the same model. The empty folder's import adds nothing, so the list
    // still shows the two events from the first case.
    struct Case {
        QString folder;
        QStringList listed; // sorted
        bool notice;
    } cases[] = {
        {footage, events, false},
        {empty, events, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        chooser.answers = {{c.folder}};
        view.controller().openImportPanel();
        // Waits for both the import and the clip rebuild. The extra event pass below lets a queued
        // notice show before alerts are counted.
        ASSERT_TRUE(waitFor([&] { return !model.isImporting() && !model.isRebuildingClips(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(ids(model), c.listed);
        const QList<QMessageBox *> alerts = openAlerts(view);
        ASSERT_EQ(alerts.size(), c.notice ? 1 : 0);
        if (!c.notice)
            continue;
        EXPECT_EQ(alerts.first()->text(), "No Events Found");
        EXPECT_TRUE(alerts.first()->informativeText().startsWith("No events were found in " + c.folder + "."))
            << alerts.first()->informativeText().toStdString();
        alerts.first()->accept();
        EXPECT_TRUE(waitFor([&] { return openAlerts(view).isEmpty(); }));
        // After the notice is accepted, the model's list of folders without events is empty, so
        // the same folder is not named again.
        EXPECT_TRUE(model.foldersWithoutEvents().isEmpty()) << "told once";
    }
}

} // namespace library_deep_import_test
