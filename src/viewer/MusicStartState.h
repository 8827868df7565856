#pragma once

#include <optional>
#include <vector>

// How the music's start lines up with the picture's: one set of values for the whole program,
// shared by every viewer's synchronised start and by the audio lanes. A music player is heard a
// little after it is told to play (its start latency); on the first start inside the music lane
// the picture waits that long, later starts begin at once and the lanes place the music ahead.
//
// Main thread only. Wall-clock values are seconds of the viewer's scheduler clock
// (Scheduler::nowSeconds). The audio lanes reset it when another music file is loaded.
struct MusicStartState {
    // Where the music player was parked while it was not to play (music-file seconds) and the
    // playhead it was parked for (timeline seconds).
    std::optional<double> musicParkPosition;
    std::optional<double> musicParkTimelineTime;
    // A park seek was issued and no start has used it yet.
    bool musicParkSeekPending = false;
    // The lanes started the music where it stood, without a seek; the next picture start takes
    // it and starts at once.
    bool musicStartedInPlace = false;
    // The picture no longer waits for the music's start latency (until other music is loaded).
    bool musicStartPrimed = false;
    bool musicLatencyMeasured = false;
    double measuredMusicLatency = 0;
    // The rate of the last start of the picture; the music plays at it.
    float lastVideoStartRate = 1.0f;
    double lastMusicStartAttempt = 0;
    // When a picture start held back for the music is due (0: none) and how long it waited.
    double videoStartDeadline = 0;
    double videoStartDelay = 0;
    std::vector<double> musicLatencySamples;

    // Back to the values at launch, all but lastVideoStartRate (another music file was loaded).
    void resetForNewMusic();

    // How long the picture waits on a first start inside the music lane: the measured latency
    // within [0, 0.9] s; otherwise the stored one ("musicStartLatencySeconds"), 0.12 s when it
    // is 0.01 s or less (or absent), at most 0.9 s.
    double pictureLatency(double storedSeconds) const;
    // How far ahead a primed music start from a park seek is placed: the measured latency at
    // most 0.3 s (0 when not above 0); otherwise the stored one, 0.12 s when it is 0.01 s or
    // less, at most 0.3 s.
    double startLead(double storedSeconds) const;

    // The program's one set.
    static MusicStartState &processWide();
};
