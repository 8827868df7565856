#pragma once

#ifndef Q_MOC_RUN
#include "model/EditSegment.h"
#include "platform/media/CompositionLayout.h"
#endif

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QThreadPool;

// One small picture per edit segment (its camera, the exact frame about a second after its
// start), made on the thread pool from the camera's files and cached by segment and camera. A picture that
// cannot be made at that time is tried once more at 1, 3, 5 and 0 s of the file with any frame; after that
// the segment counts as failed and is not tried again.
//
// Main thread only. Results carry the generation they were asked in; sourcesReloaded() starts a
// new one, so pictures of footage no longer shown are dropped on arrival.
class SegmentThumbnails : public QObject
{
    Q_OBJECT

  public:
    // `pool` outlives the thumbnails.
    explicit SegmentThumbnails(QThreadPool &pool, QObject *parent = nullptr) : QObject(parent), m_pool(pool)
    {
    }

    // "<UUID upper-case>-<camera label>".
    static QString key(const EditSegment &segment);
    // The source second a segment's picture is taken at.
    static double pictureTime(const EditSegment &segment);

    std::optional<QImage> cached(const EditSegment &segment) const;
    bool hasFailed(const EditSegment &segment) const { return m_failed.contains(key(segment)); }
    bool isInFlight(const EditSegment &segment) const { return m_inFlight.contains(key(segment)); }
    // Starts making the picture unless it exists, failed or is under way. layout is the
    // camera's composition (null: the camera has no footage; nothing is marked).
    void request(const EditSegment &segment, std::shared_ptr<const CompositionLayout> layout);
    // The footage changed: forgets what is cached, failed or in flight.
    void sourcesReloaded();

  signals:
    void thumbnailReady(const QString &key);

  private:
    QThreadPool &m_pool;
    std::map<QString, QImage> m_cache;
    QSet<QString> m_failed;
    QSet<QString> m_inFlight;
    uint64_t m_generation = 1;
};
