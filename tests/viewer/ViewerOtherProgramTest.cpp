// Another program cuts the open event too: the window's next save keeps that cut, and the
// window shows it.

#include "ViewerTestBed.h"

#include "platform/OrderedFileWriter.h"

namespace viewer_other_program_test
{

using namespace fx;

using ViewerOtherProgram = ViewerTestBed;

namespace
{

std::vector<MediaTime> starts(const std::vector<EditSegment> &segments)
{
    std::vector<MediaTime> out;
    for (const EditSegment &s : segments)
        out.push_back(s.startTime);
    return out;
}

} // namespace

TEST_F(ViewerOtherProgram, ItsCutIsKeptAndShownWithTheWindowsOwn)
{
    auto model = open();
    model->seek(t(30));
    model->splitAtPlayhead();
    model->flushPendingSaves();
    ASSERT_EQ(model->editSegments().size(), 2u);

    // The other program (a store with a writer of its own, as another process has) cuts at 90 s.
    EventSidecarStore other(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
    std::vector<EditSegment> theirs = *other.load(folder)->editSegments;
    EditSegment rest = theirs[1];
    rest.id = QUuid::createUuid();
    rest.startTime = t(90);
    theirs[1].endTime = t(90);
    theirs.push_back(rest);
    ASSERT_TRUE(other.saveEditSegments(folder, theirs));

    int shown = 0;
    QObject::connect(model.get(), &ViewerViewModel::editSegmentsChanged, [&] { ++shown; });
    model->seek(t(150));
    model->splitAtPlayhead();
    model->flushPendingSaves();

    const std::vector<MediaTime> both{t(0), t(30), t(90), t(150)};
    EXPECT_EQ(starts(model->editSegments()), both);
    EXPECT_EQ(model->duration(), t(180));
    EXPECT_EQ(shown, 2); // its own cut, then the merged edit
    EventSidecarStore reread(std::make_shared<OrderedFileWriter>(), EventSidecarStore::Saving::waited);
    EXPECT_EQ(starts(*reread.load(folder)->editSegments), both);
}

} // namespace viewer_other_program_test
