#pragma once

// moc cannot parse the C++20 headers these include; it needs none of their types.
#ifndef Q_MOC_RUN
#include "model/EventMetadata.h"
#include "model/EventTag.h"
#endif

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

// The six per-row caches the event list reads (by event key), and when their changes are
// published: one revision number that rises when any of them changes while the list is visible
// and no batch of writes is open; changes made inside a batch or while the list is hidden are
// published once, by the outermost batch or when the list shows again.
//
// Threads: GUI thread only.
class LibraryRowCaches : public QObject
{
    Q_OBJECT

  public:
    // The small edit badges of an event row; equality over all six fields.
    struct EditBadges {
        bool hasSegmentEdits = false;
        bool hasInOut = false;
        bool hasPlateTracks = false;
        bool hasLUT = false;
        bool hasReplay = false;
        bool hasAudio = false;
        friend bool operator==(const EditBadges &, const EditBadges &) = default;
    };

    using TagCache = QHash<QString, QSet<EventTag>>;
    using NoteCache = QHash<QString, QString>;
    using EditBadgeCache = QHash<QString, EditBadges>;
    using DurationCache = QHash<QString, double>;
    using SizeCache = QHash<QString, int64_t>;
    using MetadataCache = QHash<QString, EventMetadata>;

    using QObject::QObject;

    int revision() const { return m_revision; }
    int writeDepth() const { return m_writeDepth; }
    bool dirty() const { return m_dirty; }
    bool listVisible() const { return m_listVisible; }
    // Writing true again after a hidden period publishes the changes collected meanwhile.
    // Returns whether the visibility changed.
    bool setListVisible(bool visible);

    // The one way to write a row cache: replaces the whole cache of that type. An equal value
    // changes nothing; a different one raises revision() by one, or, inside a batch or while
    // the list is hidden, marks the caches dirty for one later raise.
    void store(TagCache cache);
    void store(NoteCache cache);
    void store(EditBadgeCache cache);
    void store(DurationCache cache);
    void store(SizeCache cache);
    void store(MetadataCache cache);
    // Runs `body` as one batch of writes; batches nest, the outermost publishes.
    void performWrites(const std::function<void()> &body);

    const TagCache &tags() const { return m_tags; }
    const NoteCache &notes() const { return m_notes; }
    const EditBadgeCache &editBadges() const { return m_editBadges; }
    const DurationCache &durations() const { return m_durations; }
    const SizeCache &sizes() const { return m_sizes; }
    const MetadataCache &metadata() const { return m_metadata; }

  signals:
    void revisionChanged();

  private:
    template <typename Cache> void storeCache(Cache &storage, Cache value);
    void changed();
    void publish();

    int m_revision = 0;
    int m_writeDepth = 0;
    bool m_dirty = false;
    bool m_listVisible = true;
    TagCache m_tags;
    NoteCache m_notes;
    EditBadgeCache m_editBadges;
    DurationCache m_durations;
    SizeCache m_sizes;
    MetadataCache m_metadata;
};
