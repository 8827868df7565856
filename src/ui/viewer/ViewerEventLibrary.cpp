/*
 * Connects the viewer's event-library interface to a LibraryViewModel. Each call forwards to the
 * library, and the library's two change signals are relayed to `changed`. currentClip finds the
 * viewer's event again in a fresh list of records: first by identifier, then by folder path.
 */
#include "ui/viewer/ViewerEventLibrary.h"

#include "library/LibraryViewModel.h"

#include <QDir>
#include <QObject>

namespace
{

// Makes the path absolute, then cleans it, so spellings of the same folder compare equal. For
// example, "/x/Events/../Events/E1/" becomes "/x/Events/E1".
QString standardized(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

class LibraryLink : public ViewerEventLibrary
{
  public:
    explicit LibraryLink(LibraryViewModel &library) : m_library(library)
    {
        auto notify = [this] {
            if (changed)
                changed();
        };
        // The connections are kept so that the destructor can cut them. notify captures this, and
        // the library must not call it after the link is gone.
        m_connections = {QObject::connect(&library, &LibraryViewModel::clipsChanged, notify),
                         QObject::connect(&library, &LibraryViewModel::rowCacheRevisionChanged, notify)};
    }
    ~LibraryLink() override
    {
        for (const auto &c : m_connections)
            QObject::disconnect(c);
    }

    QList<ClipModel> clips() const override { return m_library.clips(); }
    QSet<EventTag> tags(const ClipModel &clip) const override { return m_library.tags(clip); }
    void toggleTag(EventTag tag, const ClipModel &clip) override { m_library.toggleTag(tag, clip); }
    void clearTags(const ClipModel &clip) override { m_library.clearTags(clip); }
    void removeEvent(const ClipModel &clip) override { m_library.removeEvent(clip); }
    void trashEvent(const ClipModel &clip, ResultHandler done) override
    {
        m_library.trashEvent(clip, std::move(done));
    }
    void renameEventFolder(const ClipModel &clip, ResultHandler done) override
    {
        m_library.renameEventFolder(clip, std::move(done));
    }
    // The three refreshes run in the order the interface promises.
    void refreshStatistics() override
    {
        m_library.refreshEditBadges();
        m_library.refreshEventDurations();
        m_library.refreshEventSizes();
    }

  private:
    LibraryViewModel &m_library;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace

// A match by identifier wins even when a different record now holds the shown folder. Only when no
// identifier matches are the paths compared, both standardized.
ClipModel ViewerEventLibrary::currentClip(const QList<ClipModel> &clips, const ClipModel &initialClip,
                                          const QString &clipURL)
{
    for (const ClipModel &c : clips)
        if (c.id == initialClip.id)
            return c;
    const QString shown = standardized(clipURL);
    for (const ClipModel &c : clips)
        if (standardized(c.folderURL) == shown)
            return c;
    return initialClip;
}

std::unique_ptr<ViewerEventLibrary> makeViewerEventLibrary(LibraryViewModel &library)
{
    return std::make_unique<LibraryLink>(library);
}
