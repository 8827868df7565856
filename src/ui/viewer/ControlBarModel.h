#pragma once

#include <QString>

#include <functional>
#include <optional>

// The tool panels the bar's switches open, by whether this build's window has them yet. A switch
// whose panel is missing is disabled and says so in its help text, so a click never does nothing
// but pause playback.
struct ViewerToolPanels {
    bool plateMarking = false; // the plate and face marking overlay
    bool lutPanel = false;     // the LUT slots popover
    bool trashClips = false;   // the dialog that trashes or recovers unused minute files
};

// What the control bar shows, as data: texts, help texts, enabled and shown states. The
// widget only turns it into buttons; tests assert it.
struct ControlBarInputs {
    bool isPlaying = false;
    int plateTrackCount = 0;
    std::optional<QString> activeLUTName;
    bool lutBypassed = false;
    int camerasWithFiles = 0; // camera labels with at least one file
    int availableMinuteCount = 0;
    bool hasTrashSnapshot = false;
    bool hasTelemetry = false;
    bool isTrimModeEnabled = false;
    bool hasCuts = false;
    bool isPlayheadOnCut = false;
    bool hasIn = false;
    bool hasOut = false;
    float rate = 1.0f;
    // Which panels exist (all of them unless the window says otherwise).
    ViewerToolPanels panels{true, true, true};
};

struct ControlBarModel {
    QString playSymbol;
    bool platesEnabled = false;
    QString plateHelp;
    bool lutEnabled = false;
    QString lutHelp;
    bool lutTinted = false; // teal
    bool anglePickerEnabled = false;
    bool trashEnabled = false;
    QString trashHelp;
    bool hudEnabled = false;
    bool cutToolsShown = false;
    bool cutJumpsEnabled = false;
    bool nudgesEnabled = false;
    bool inMarked = false;  // yellow Set In
    bool outMarked = false; // yellow Set Out
    bool clearShown = false;
    bool rippleShown = false;
    QString speedLabel;

    static ControlBarModel make(const ControlBarInputs &in);
};

// Speed menu items, in order, with the rates they set.
struct SpeedMenuItem {
    const char *title;
    float rate;
};
inline constexpr SpeedMenuItem kSpeedMenuItems[] = {{"0.5x", 0.5f}, {"1x", 1.0f}, {"1.5x", 1.5f},
                                                    {"2x", 2.0f},   {"3x", 3.0f}, {"4x", 4.0f}};

// How the bar fits a narrow window: its places draw closer (from 16 points apart down to 8),
// then the Audio and Export buttons show their icons alone (their help texts still name them)
// and the places draw closer still, down to 4. `width` measures the row in a given form; the
// answer is the roomiest form that fits `available`, else the tightest.
struct ControlBarFit {
    int spacing = 16;
    bool iconsOnly = false;
    bool operator==(const ControlBarFit &) const = default;
};
ControlBarFit fitControlBar(int available, const std::function<int(const ControlBarFit &)> &width);
// The tightest form, whose width is the bar's minimum.
inline constexpr ControlBarFit kTightestControlBar{4, true};

// Where a ten-second jump lands: clamped into 0...duration (seconds), at timescale 600.
double jumpTarget(double currentSeconds, double durationSeconds, double by);
