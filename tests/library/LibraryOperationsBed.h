#pragma once

// The library test bed with the Trash in a temporary folder and file operations that run at
// once, so an operation's result is there when the call returns.

#include "LibraryTestBed.h"
#include "support/ReadOnlyFolder.h"

#include "model/ClipCustomNameStore.h"
#include "model/EditSegmentStore.h"
#include "model/EventNotesStore.h"
#include "model/EventTagStore.h"

#include <QDir>

class LibraryOperationsBed : public LibraryTestBed
{
  public:
    LibraryOperationsBed() : home(root + "/data") {}

    LibraryViewModel &makeModel(bool freshSidecar = true)
    {
        LibraryViewModel &m = LibraryTestBed::makeModel(freshSidecar);
        m.setFileOperationExecutor([](std::function<LibraryViewModel::BackgroundStep()> work) { work()(); });
        return m;
    }

    QString trashFiles() const { return root + "/data/Trash/files"; }
    QStringList trashed() const
    {
        return QDir(trashFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // The result of an operation that reports through a handler.
    template <typename Call> std::optional<QString> result(Call call)
    {
        std::optional<std::optional<QString>> got;
        call([&](std::optional<QString> r) { got = std::move(r); });
        EXPECT_TRUE(got.has_value()) << "the operation did not finish";
        return got.value_or(std::nullopt);
    }

    ClipCustomNameStore names() { return ClipCustomNameStore(*defaults, *sidecar); }
    EventTagStore tagStore() { return EventTagStore(*defaults, *sidecar); }
    EventNotesStore noteStore() { return EventNotesStore(*defaults, *sidecar); }
    EditSegmentStore segmentStore() { return EditSegmentStore(*defaults, *sidecar); }

    static std::vector<EditSegment> twoSegments()
    {
        EditSegment a;
        a.id = QUuid::createUuid();
        a.startTime = MediaTime::zero();
        a.endTime = MediaTime(600, 600);
        a.cameraLabel = "Front";
        EditSegment b = a;
        b.id = QUuid::createUuid();
        b.startTime = MediaTime(1200, 600);
        b.endTime.reset();
        b.cameraLabel = "Rear";
        return {a, b};
    }

    TrashHome home;
};
