#pragma once

#ifndef Q_MOC_RUN
#include "platform/MediaTime.h"
#include "platform/media/CompositionLayout.h"
#endif

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The still of a slipped segment's last frame: decoded on a worker from the camera's file at a
// source time (up to 2/30 s before it, never after), at most 480 × 270, and handed back to the
// GUI thread. Every request and every clear() starts a new generation; an answer of an older
// generation is dropped, so a slow decode of an earlier slip never replaces the still of the
// current one nor appears after the slip ended. A failed decode stores nothing.
//
// Main thread only. The grab function is injectable so tests decide when answers arrive.
class SlipStillLoader : public QObject
{
    Q_OBJECT

  public:
    // Starts one decode of `fileTime` in `path` and calls `done` on the receiver's thread later
    // (never inline), only while the receiver lives.
    using Done = std::function<void(std::optional<QImage> image)>;
    using Grab =
        std::function<void(QObject *receiver, const QString &path, const MediaTime &fileTime, Done done)>;

    static const QSize kMaximumSize;         // 480 × 270
    static const MediaTime kToleranceBefore; // 2/30 s

    explicit SlipStillLoader(QObject *parent = nullptr, Grab grab = {});

    // The frame of the composition at a source time. Nothing starts (and the still stays as it
    // is) when the time holds no footage.
    void request(std::shared_ptr<const CompositionLayout> layout, const MediaTime &sourceTime);
    // Forgets the still and every answer still on its way.
    void clear();

    const std::optional<QImage> &image() const { return m_image; }
    uint64_t generation() const { return m_generation; }

  signals:
    void imageChanged();

  private:
    Grab m_grab;
    std::optional<QImage> m_image;
    uint64_t m_generation = 0;
};
