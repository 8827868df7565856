/*
 * Loads one still frame of a camera at a source time, for a slip preview. request finds the
 * composition range holding the time, shifting to the range before when the time sits on a range's
 * start or end, and hands its file and file time to a grab function. Each request or clear bumps a
 * generation, so only the newest answer is stored and announced.
 */
#include "viewer/SlipStillLoader.h"

#include "platform/FrameGrabber.h"

#include <QPointer>

const QSize SlipStillLoader::kMaximumSize(480, 270);
const MediaTime SlipStillLoader::kToleranceBefore(2, 30);

namespace
{
void grabOnDecoders(QObject *receiver, const QString &path, const MediaTime &fileTime,
                    SlipStillLoader::Done done)
{
    FrameGrabber::Options options;
    options.maximumSize = SlipStillLoader::kMaximumSize;
    options.toleranceBefore = SlipStillLoader::kToleranceBefore;
    options.toleranceAfter = MediaTime::zero();
    // A tolerance only before the time means the frame found is at or before it, never after.
    FrameGrabber::grabAsync(receiver, path, fileTime, options,
                            [done = std::move(done)](std::optional<FrameGrabber::Frame> frame, QString) {
                                done(frame ? std::optional<QImage>(frame->image) : std::nullopt);
                            });
}
} // namespace

SlipStillLoader::SlipStillLoader(QObject *parent, Grab grab)
    : QObject(parent), m_grab(grab ? std::move(grab) : Grab(grabOnDecoders))
{
}

void SlipStillLoader::request(std::shared_ptr<const CompositionLayout> layout, const MediaTime &sourceTime)
{
    // The generation is bumped before the early returns, so even a request that grabs nothing
    // voids the older ones still in flight.
    const uint64_t generation = ++m_generation;
    if (!layout || !sourceTime.isNumeric())
        return;
    // A segment's end often falls on a file boundary or on the composition's end, where the
    // range that holds the time has no earlier frame to give; its last frame then lies at the end
    // of the range before.
    const CompositionLayout::Range *range = layout->rangeAt(sourceTime);
    const MediaTime justBefore = sourceTime - MediaTime(1, 600);
    // A range beginning exactly at the time has no earlier frame, so the range one tick before is
    // used.
    if (!range || range->isEmpty() || MediaTime::compare(range->at, sourceTime) == 0)
        range = layout->rangeAt(justBefore);
    if (!range || range->isEmpty())
        return;
    // At or past the chosen range's end, the grab asks for the tick before, which lies inside that
    // range.
    const MediaTime at = MediaTime::compare(sourceTime, range->end()) >= 0 ? justBefore : sourceTime;
    QPointer<SlipStillLoader> self(this);
    m_grab(this, range->filePath, range->fileTimeAt(at), [self, generation](std::optional<QImage> image) {
        // A destroyed loader, a newer request or an empty result leaves the previous image in
        // place.
        if (!self || generation != self->m_generation || !image || image->isNull())
            return;
        self->m_image = std::move(image);
        emit self->imageChanged();
    });
}

void SlipStillLoader::clear()
{
    ++m_generation;
    // Clearing with no image emits nothing but still voids pending grabs.
    if (!m_image)
        return;
    m_image.reset();
    emit imageChanged();
}
