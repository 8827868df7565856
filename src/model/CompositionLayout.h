#pragma once

#include "platform/MediaTime.h"

#include <QString>

#include <memory>
#include <vector>

// The layout of one camera's composition: its minute files, each cut to the range it uses,
// and empty ranges, laid end to end on the source time line from time zero.
//
// Immutable once built and shared between the player, the frame readers and the export
// (hold it by std::shared_ptr<const CompositionLayout>); safe to read from any thread.
// Ranges never overlap, never have zero length and follow each other without gaps.
class CompositionLayout
{
  public:
    struct Range {
        QString filePath;   // empty for an empty range (nothing is shown there)
        MediaTime start;    // where the used part begins within the file; zero for an empty range
        MediaTime duration; // length of the range, > 0
        MediaTime at;       // where the range begins on the source time line

        bool isEmpty() const { return filePath.isEmpty(); }
        MediaTime end() const { return at + duration; }
        friend bool operator==(const Range &, const Range &) = default;
    };

    // Appends ranges at the end of the composition (the cursor), the way a composition is
    // assembled minute by minute.
    class Builder
    {
      public:
        // Appends an empty range; a duration that is not a positive number adds nothing.
        void appendEmpty(const MediaTime &duration);
        // Appends a range of a file. Returns false, adding nothing, when the range cannot be
        // inserted: no file, or a start or duration that is not a number or is negative. A zero
        // duration is accepted and adds nothing.
        bool appendFile(const QString &filePath, const MediaTime &start, const MediaTime &duration);
        // The end of what has been appended so far.
        MediaTime cursor() const { return m_cursor; }
        std::shared_ptr<const CompositionLayout> build() const;

      private:
        std::vector<Range> m_ranges;
        MediaTime m_cursor = MediaTime::zero();
    };

    CompositionLayout() = default;

    const std::vector<Range> &ranges() const { return m_ranges; }
    // The total length: the end of the last range, zero when there is none.
    MediaTime duration() const { return m_duration; }
    // True when nothing was inserted (the composition has an empty track).
    bool isEmpty() const { return m_ranges.empty(); }

    // The range that plays at a source time (at <= time < end), or null before zero, at or
    // after the end, and for non-numeric times.
    const Range *rangeAt(const MediaTime &time) const;

  private:
    std::vector<Range> m_ranges;
    MediaTime m_duration = MediaTime::zero();
};
