#pragma once

#include "platform/MediaTime.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct AVStream;

// The layout of one camera's composition: its minute files, each cut to the range it uses,
// and empty ranges, laid end to end on the source time line from time zero.
//
// Immutable once built and shared between the player, the frame readers and the export
// (hold it by std::shared_ptr<const CompositionLayout>); safe to read from any thread.
// Ranges never overlap, never have zero length and follow each other without gaps.
//
// Time in a file ("file time") starts at 0 with the file's first presented frame: the origin
// its duration is measured from. The mapping between a file's packet timestamps and the
// composition's time line lives here, so the player, the frame index and the frame grabber
// place every frame at the same source time:
//
//   composition time = range.at + (fileTime(pts) - range.start)
//
// A frame belongs to a range when its file time lies in [start, start + duration); the frame
// shown at the range's first instant is the last one at or before `start`, which may begin
// before it (a cut inside a frame's interval), as streamPts() finds it. An empty
// range, and a range whose file turns out unreadable when played, is a gap: the composition
// shows nothing there and its time still runs.
class CompositionLayout
{
  public:
    // The clock of one video stream: its packet timestamps count timeBaseNum/timeBaseDen
    // seconds, and the file's presentation begins at startPts. Plain value.
    struct StreamClock {
        int32_t timeBaseNum = 0;
        int32_t timeBaseDen = 0;
        int64_t startPts = 0;

        // Reads a demuxed stream's clock. The start is the stream's start time, which the
        // demuxer gives after applying the container's edit list (an empty leading edit or a
        // decoder delay offset moves it); 0 when the stream does not know it. Packets the edit
        // list cuts away come with negative file times (and the demuxer's discard flag), so
        // they never map into a range.
        static StreamClock of(const AVStream *stream);

        bool isValid() const { return timeBaseNum > 0 && timeBaseDen > 0; }
        // The exact file time of a timestamp; invalid for an invalid clock, a missing timestamp
        // (INT64_MIN, FFmpeg's "no pts") or one too large to express.
        MediaTime fileTime(int64_t pts) const;
        // The largest timestamp whose file time is at or before the given one (rounding down,
        // so a frame found there never starts after the time); none for non-numeric times and
        // invalid clocks.
        std::optional<int64_t> ptsAtOrBefore(const MediaTime &fileTime) const;
    };

    struct Range {
        QString filePath;   // empty for an empty range (nothing is shown there)
        MediaTime start;    // where the used part begins within the file; zero for an empty range
        MediaTime duration; // length of the range, > 0
        MediaTime at;       // where the range begins on the source time line

        bool isEmpty() const { return filePath.isEmpty(); }
        MediaTime end() const { return at + duration; }
        // The file time shown at a composition time (not clamped to the range).
        MediaTime fileTimeAt(const MediaTime &compositionTime) const;
        // Where a frame of this range's file, presented at pts, shows on the composition's
        // time line (not clamped: a frame before the used part maps before `at`). Invalid when
        // the timestamp has no file time.
        MediaTime compositionTime(const StreamClock &clock, int64_t pts) const;
        // Whether a frame presented at pts begins inside the used part of the file.
        bool holds(const StreamClock &clock, int64_t pts) const;
        // The stream timestamp to look for when the composition is at a time: the largest
        // timestamp at or before its file time, so the frame shown is the one whose interval
        // holds the time. None for an empty range or a non-numeric time.
        std::optional<int64_t> streamPts(const StreamClock &clock, const MediaTime &compositionTime) const;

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
    // The index of that range in ranges(), or -1.
    int rangeIndexAt(const MediaTime &time) const;

  private:
    std::vector<Range> m_ranges;
    MediaTime m_duration = MediaTime::zero();
};
