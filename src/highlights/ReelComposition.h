#pragma once

#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// One piece of a camera file placed on a reel track: `fileDuration` seconds of the file from
// `fileStart` (the file's own media time) play over `compDuration` seconds of reel time from
// `compStart` (different lengths play faster or slower).
struct ReelTrackPiece {
    QString file;
    double fileStart = 0;
    double fileDuration = 0;
    double compStart = 0;
    double compDuration = 0;
    double compEnd() const { return compStart + compDuration; }
    // The file time shown at reel time t (inside the piece).
    double fileTimeAt(double t) const
    {
        return compDuration > 0 ? fileStart + (t - compStart) * (fileDuration / compDuration) : fileStart;
    }
};

// A reel's video: three tracks of placed pieces (A and B take the clips in turn, C the pieces a
// clip sets aside). Plain value; built on one thread, then shared read-only.
struct ReelComposition {
    struct Track {
        int32_t trackID = 0;
        std::vector<ReelTrackPiece> pieces; // in insertion order; they do not overlap
        double end() const;
        // The piece that plays at reel time t, or none (a gap: "no frame").
        const ReelTrackPiece *pieceAt(double t) const;
    };
    std::array<Track, 3> tracks{Track{1, {}}, Track{2, {}}, Track{3, {}}};
    QSize naturalSize; // of track A's first piece's file; empty when unknown
    double nominalFrameRate = 0;

    Track &trackA() { return tracks[0]; }
    Track &trackB() { return tracks[1]; }
    Track &trackC() { return tracks[2]; }
    const Track *track(int32_t id) const;
    double duration() const;
};
