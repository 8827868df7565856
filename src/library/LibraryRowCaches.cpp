/*
 * Turns cache writes into revision bumps. storeCache drops a value equal to the one stored and
 * otherwise calls changed. changed raises the revision at once only outside any batch while the
 * list is visible; otherwise it sets the dirty flag. publish clears that flag with a single raise,
 * either at the end of the outermost batch or when the list shows again.
 */
#include "library/LibraryRowCaches.h"

#include <utility>

bool LibraryRowCaches::setListVisible(bool visible)
{
    if (visible == m_listVisible)
        return false;
    m_listVisible = visible;
    // Showing the list while a batch is open leaves the flush to that batch's end.
    if (visible && m_writeDepth == 0 && m_dirty)
        publish();
    return true;
}

void LibraryRowCaches::changed()
{
    if (m_writeDepth < 1 && m_listVisible) {
        ++m_revision;
        emit revisionChanged();
    } else {
        m_dirty = true;
    }
}

void LibraryRowCaches::publish()
{
    m_dirty = false;
    ++m_revision;
    emit revisionChanged();
}

template <typename Cache> void LibraryRowCaches::storeCache(Cache &storage, Cache value)
{
    if (storage == value)
        return;
    storage = std::move(value);
    changed();
}

void LibraryRowCaches::store(TagCache cache)
{
    storeCache(m_tags, std::move(cache));
}

void LibraryRowCaches::store(NoteCache cache)
{
    storeCache(m_notes, std::move(cache));
}

void LibraryRowCaches::store(EditBadgeCache cache)
{
    storeCache(m_editBadges, std::move(cache));
}

void LibraryRowCaches::store(DurationCache cache)
{
    storeCache(m_durations, std::move(cache));
}

void LibraryRowCaches::store(SizeCache cache)
{
    storeCache(m_sizes, std::move(cache));
}

void LibraryRowCaches::store(MetadataCache cache)
{
    storeCache(m_metadata, std::move(cache));
}

void LibraryRowCaches::performWrites(const std::function<void()> &body)
{
    ++m_writeDepth;
    if (body)
        body();
    // A nested batch drops back to depth 1 and publishes nothing; only the outermost one, back at
    // 0, does.
    --m_writeDepth;
    if (m_writeDepth == 0 && m_dirty && m_listVisible)
        publish();
}
