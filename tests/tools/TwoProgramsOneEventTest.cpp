// Two programs on one event for real: a store in this process holds the event's record while
// vp-drive, another process, cuts the event in its viewer window; the store's own change saved
// afterwards keeps the cut.

#include "model/EventSidecarStore.h"
#include "platform/Json.h"
#include "platform/OrderedFileWriter.h"
#include "sample/SampleFootage.h"
#include "support/ToolRun.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace two_programs_one_event_test
{

TEST(TwoProgramsOneEvent, ACutMadeByAnotherProcessSurvivesTheNoteThisOneSavesAfter)
{
    QTemporaryDir dir;
    const QString folder = writeToolEvent(dir.path(), 1, 20, 5);
    ASSERT_FALSE(folder.isEmpty());

    // This process has the event open and named it: its store holds the record it wrote.
    EventSidecarStore store(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
    ASSERT_TRUE(store.saveName(folder, QStringLiteral("Morning drive")));

    // Meanwhile the other program cuts the event in the middle of its timeline.
    const ToolRun run = runToolAtHome("vp-drive", dir.path(), {folder, QStringLiteral("-")},
                                      "click @timeline.track\nkey Ctrl+B\nprint edit\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::optional<Json> printed = json::parse(run.out.trimmed());
    ASSERT_TRUE(printed) << run.out.toStdString();
    ASSERT_EQ((*printed)["segments"].size(), 2u) << run.out.toStdString();

    // Then this process saves the note the user typed.
    ASSERT_TRUE(store.saveNote(folder, QStringLiteral("pothole at the junction")));

    const auto file =
        EventSidecarStore(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited)
            .load(folder);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->note, QStringLiteral("pothole at the junction"));
    EXPECT_EQ(file->name, QStringLiteral("Morning drive"));
    ASSERT_TRUE(file->editSegments);
    EXPECT_EQ(file->editSegments->size(), 2u);
    EXPECT_TRUE(file->audioMix); // what the other program stored besides the cut stays too
    // This process shows the cut as well.
    EXPECT_EQ(store.load(folder), file);
}

} // namespace two_programs_one_event_test
