#pragma once

#ifndef Q_MOC_RUN
#include "highlights/CompilationClip.h"
#endif

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

// The reel editor's clip thumbnails and strobe frames, loaded on `pool` (the program's reel-frame
// pool, shared by every cache and never waited for by one) and handed back through guarded bindings. A
// thumbnail is keyed by reelclipframes::taskKey (clip, camera, tenth of a second): a result is stored only
// while its key is still the clip's wanted key, so a late load for a clip's old range never replaces the
// newer one. Strobe frames are keyed by clip id and request: only the newest request of a clip stores its
// frames, and a clip's frames are read once per source (hovering again reuses them or the load under way).
// Strobe frames are kept for the few clips hovered last only (kStrobeBytes): an older clip's
// frames are dropped and read again when it is hovered again.
//
// GUI thread only. Destroying the cache tells queued and running loads to stop (each load checks
// between files and frames) and returns at once; they end on their own and their results are
// dropped. A loader therefore owns (or shares) whatever it captures.
class ReelClipFrameCache : public QObject
{
    Q_OBJECT

  public:
    using ThumbnailLoader =
        std::function<std::optional<QImage>(const CompilationClip &, const std::atomic<bool> *)>;
    using StrobeLoader =
        std::function<std::vector<QImage>(const CompilationClip &, const std::atomic<bool> *)>;

    // The folders below which clips' events are read (the library's); asked on the workers.
    using EventRoots = std::function<QStringList()>;
    // Empty loaders: the camera files (reelclipframes), of events below `eventRoots` only (none
    // when it is empty). `pool` outlives the cache and its loads.
    explicit ReelClipFrameCache(QThreadPool &pool, ThumbnailLoader thumbnails = {}, StrobeLoader strobes = {},
                                EventRoots eventRoots = {}, QObject *parent = nullptr);
    ~ReelClipFrameCache() override;

    // The clips shown now: wanted keys follow them; a clip whose key changed loses its image
    // (the placeholder shows) and is loaded again; clips gone are forgotten.
    void setClips(const std::vector<CompilationClip> &clips);
    // The thumbnail for the clip's wanted key, or none while loading or when nothing was read.
    std::optional<QImage> thumbnail(const QUuid &clipID) const;
    QString wantedKey(const QUuid &clipID) const { return m_wanted.value(clipID); }
    int thumbnailLoadsStarted() const { return m_thumbnailLoads; }

    // Starts loading the clip's strobe frames unless a load of the same source (folder, camera,
    // range, segments) is running or has stored frames; a changed source drops the old frames.
    // An empty result is not kept: the next request reads again.
    void requestStrobe(const CompilationClip &clip);
    int strobeLoadsStarted() const { return m_strobeLoads; }
    // The frames of the clip's newest finished strobe load; empty before, and after they were
    // dropped to keep the cache within kStrobeBytes.
    std::vector<QImage> strobeFrames(const QUuid &clipID) const;
    // Bytes of the strobe frames kept now; never above kStrobeBytes except for a single clip's
    // frames that alone are larger.
    qint64 strobeBytes() const { return m_strobeBytes; }
    static constexpr qint64 kStrobeBytes = 24LL * 1024 * 1024; // about two clips of 36 frames

    // Called with a load's result on the GUI thread (what the workers' bindings call).
    void thumbnailLoaded(const QUuid &clipID, const QString &key, const std::optional<QImage> &image);
    void strobeLoaded(const QUuid &clipID, uint64_t request, const std::vector<QImage> &frames);

  signals:
    void thumbnailChanged(const QUuid &clipID);
    void strobeChanged(const QUuid &clipID);

  private:
    void startThumbnail(const CompilationClip &clip, const QString &key);
    void dropStrobe(const QUuid &clipID);
    void touchStrobe(const QUuid &clipID);

    ThumbnailLoader m_loadThumbnail;
    StrobeLoader m_loadStrobe;
    QThreadPool *m_pool; // shared by every cache, not owned
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    QHash<QUuid, QString> m_wanted;               // clip → wanted thumbnail key
    QHash<QUuid, QString> m_storedKey;            // clip → key of the stored image
    QHash<QUuid, std::optional<QImage>> m_images; // clip → the stored image (none: unreadable)
    QHash<QUuid, uint64_t> m_strobeRequest;       // clip → newest strobe request
    QHash<QUuid, QString> m_strobeKey;            // clip → source of the newest strobe request
    QSet<QUuid> m_strobeRunning;                  // clips whose newest strobe request has not ended
    QHash<QUuid, std::vector<QImage>> m_strobes;
    std::vector<QUuid> m_strobeOrder; // clips with frames, the one used last at the end
    qint64 m_strobeBytes = 0;
    uint64_t m_nextRequest = 0;
    int m_thumbnailLoads = 0;
    int m_strobeLoads = 0;
};

// The strobe card's cycle: the shown index and the flash when the series starts over. A new
// frame list (of another length or another clip) starts again at frame 0, so the index always
// names a frame of the list shown.
class ReelStrobeCycle
{
  public:
    // Resets to frame 0 without a flash whenever the list changes.
    void setFrames(int count, uint64_t listIdentity);
    int index() const { return m_index; }
    int count() const { return m_count; }
    // One tick: the next frame; true when the series wrapped to 0 (flash).
    bool advance();

  private:
    int m_count = 0;
    uint64_t m_identity = 0;
    int m_index = 0;
};
