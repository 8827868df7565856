#pragma once

#include "ui/timeline/LaneTimeWindow.h"
#include "ui/timeline/TimelineAudioInputs.h"

#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// What a drag in a voice-over or sound-effect lane changes, fixed when it grabs a segment.
enum class AudioLaneEdge { front, tail, move, volume, fadeIn, fadeOut };

// The drag's view state. All absent: no drag. The lanes draw the grabbed segment from the live
// values (start, duration, play-from, volume, fades) while they are present.
struct AudioLaneDragState {
    std::optional<QUuid> segmentID;
    std::optional<double> startTL, duration, endTL, playFrom;
    std::optional<AudioLaneEdge> edge;
    std::optional<double> baselineDx;
    std::optional<double> startBase, durationBase, playFromBase;
    std::optional<double> volumeDrag, volumeDragStart;
    std::optional<double> fadeInDrag, fadeInDragStart;
    std::optional<double> fadeOutDrag, fadeOutDragStart;
    std::optional<double> fadeDragMax;

    bool active() const { return segmentID.has_value(); }
    friend bool operator==(const AudioLaneDragState &, const AudioLaneDragState &) = default;
};

// Where one lane's drag reports: the voice-over or the sound-effect callbacks of the timeline.
struct AudioLaneSink {
    std::function<void(const QUuid &, double, double, double)> segmentChange;
    std::function<void(const QUuid &, double)> volumeChange;
    std::function<void(const QUuid &, double)> fadeInChange;
    std::function<void(const QUuid &, double)> fadeOutChange;
    std::function<void()> gestureBegin;
    std::function<void()> gestureEnd;

    static AudioLaneSink voice(const TimelineAudioCallbacks &c);
    static AudioLaneSink sfx(const TimelineAudioCallbacks &c);
};

// What one lane shows: its segments in array order and their waveforms by segment id.
struct AudioLaneContent {
    const std::vector<AudioSegment> *segments = nullptr;
    const std::map<QUuid, AudioWaveformData> *waveforms = nullptr;
    LaneTimeWindow window;
};

struct AudioLaneHit {
    QUuid id;
    double start = 0, duration = 0, playFrom = 0;
};

// The drag of one voice-over or sound-effect lane: one gesture grabs one segment and moves it,
// trims its front or tail, or sets its volume or a fade. While it runs only the drag state changes;
// the segment's new values leave through the sink when the gesture ends (or is cancelled, which
// ends it the same way), in the order segment, volume, fade-in, fade-out, between the sink's
// gestureBegin and gestureEnd. Pure apart from the sink calls; GUI thread.
class AudioLaneDrag
{
  public:
    static constexpr double kGrabMargin = 24; // points beyond a block's ends that still grab it
    static constexpr double kMinLength = 0.5; // seconds a trim or a move leaves at least

    // The segment under lane x (the later one in the list where blocks overlap), or nothing.
    static std::optional<AudioLaneHit> hitTest(const AudioLaneContent &lane, double x, double width);

    // A change of the gesture (the first one grabs). `option` is whether the fade modifier (Alt or
    // Ctrl) is held; it is read only when the drag grabs.
    void changed(const AudioLaneContent &lane, const LaneDragPoint &p, double width, double height,
                 bool option, const AudioLaneSink &sink);
    // The gesture ended: reports the live values and clears the state.
    void ended(const AudioLaneSink &sink);
    // The gesture was lost (Esc, focus loss, the window hidden): ends it like a release.
    void cancelled(const AudioLaneSink &sink) { ended(sink); }

    const AudioLaneDragState &state() const { return m_state; }

  private:
    void grab(const AudioLaneContent &lane, const AudioLaneHit &hit, const LaneDragPoint &p, double width,
              double height, bool option);
    void apply(const AudioLaneContent &lane, const LaneDragPoint &p, double width, double height);

    AudioLaneDragState m_state;
};
