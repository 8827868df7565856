#pragma once

// moc cannot parse the C++20 headers MediaTime uses; it needs none of its members.
#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#endif

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The picture a player shows: its latest frame and the source time of that frame. The player's
// decode thread presents frames; views and tools read the latest one. Newest wins: a frame
// older (by serial) than the one held is ignored, and views see only the latest.
//
// The view that shows the sink asks for a pixel size and an aspect mode; the player scales on
// its own thread to that size, so the GUI thread only paints. Thread-safe.
class VideoSink : public QObject
{
    Q_OBJECT

  public:
    enum class AspectMode { fit, fill };

    struct Frame {
        QImage image;         // null when nothing was shown yet; black for empty ranges
        MediaTime sourceTime; // invalid when nothing was shown yet
        uint64_t serial = 0;  // increases with every frame presented
    };

    // The sink's state as the decode side holds it: shared, so a decoder still finishing a step
    // after its player (and this sink) are gone touches only what it owns. Once the sink is
    // gone, frames are still taken but nobody is told. Thread-safe.
    class Feed
    {
      public:
        // Hands over a frame. Returns false when a newer frame was already held.
        bool present(QImage image, const MediaTime &sourceTime, uint64_t serial);
        QSize scaledSize(const QSize &sourceSize) const;

      private:
        friend class VideoSink;
        mutable std::mutex m_mutex; // guards m_frame, m_target, m_mode
        Frame m_frame;
        QSize m_target;
        AspectMode m_mode = AspectMode::fit;
        std::atomic<uint64_t> m_presented{0};
        std::mutex m_ownerMutex;      // held while the owner is told of a frame
        VideoSink *m_owner = nullptr; // guarded by m_ownerMutex; null once the sink is gone
    };

    explicit VideoSink(QObject *parent = nullptr);
    ~VideoSink() override;

    const std::shared_ptr<Feed> &feed() const { return m_feed; }

    Frame latest() const;
    MediaTime latestSourceTime() const { return latest().sourceTime; }

    // Decode side: hands over a frame. Returns false when a newer frame was already held.
    bool present(QImage image, const MediaTime &sourceTime, uint64_t serial)
    {
        return m_feed->present(std::move(image), sourceTime, serial);
    }
    uint64_t presentedCount() const { return m_feed->m_presented.load(); }

    // View side: the pixel size frames should be scaled to (an empty size: the frame's own
    // size) and how the frame fills it (fit: inside, letterboxed; fill: covering, cropped).
    void setTargetSize(const QSize &pixels, AspectMode mode);
    QSize targetSize() const;
    AspectMode aspectMode() const;
    // The size a frame of sourceSize should be scaled to for the current target: its proportions
    // kept, in even numbers of pixels, inside the target (fit) or covering it (fill) by less than
    // two pixels; the source's own size for an empty target.
    QSize scaledSize(const QSize &sourceSize) const;
    static QSize scaledSize(const QSize &sourceSize, const QSize &target, AspectMode mode);

  signals:
    // A new frame is held. Emitted from the presenting thread; connect queued (a view's
    // update() merges the repaints).
    void frameChanged();
    // The view asked for another size or mode; the player re-renders its current frame.
    void targetChanged();

  private:
    const std::shared_ptr<Feed> m_feed;
};
