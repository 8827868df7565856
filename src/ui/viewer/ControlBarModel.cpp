/*
 * Turns the viewer's state into what the control bar shows, computes where a time jump lands, and
 * picks how tightly the bar is laid out. All three are pure functions of their arguments, so the
 * widget and tests can call them in any order.
 */
#include "ui/viewer/ControlBarModel.h"

#include "ui/viewer/ViewerTimeText.h"

#include <cmath>

ControlBarModel ControlBarModel::make(const ControlBarInputs &in)
{
    ControlBarModel m;
    m.playSymbol = in.isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    // One track reads "(1 plate)"; zero or several get the plural, e.g. "(0 plates)".
    m.plateHelp = QStringLiteral("Mark license plates to blur (%1 plate%2)")
                      .arg(in.plateTrackCount)
                      .arg(in.plateTrackCount == 1 ? QString() : QStringLiteral("s"));
    m.lutHelp = QStringLiteral("LUT color grade (%1)").arg(in.activeLUTName.value_or(QStringLiteral("none")));
    m.lutTinted = in.activeLUTName.has_value() && !in.lutBypassed;
    m.anglePickerEnabled = in.camerasWithFiles >= 2;
    // Trash stays usable with a recoverable snapshot even when only one minute is left.
    m.trashEnabled = in.availableMinuteCount > 1 || in.hasTrashSnapshot;
    m.trashHelp =
        in.hasTrashSnapshot
            ? QStringLiteral("Recover clips previously moved to the Trash")
            : QStringLiteral("Trash unused clips \u2014 free disk space by moving unused minute-blocks "
                             "to the Trash");
    // A switch without its panel would only pause playback: off, and its help text says why.
    m.platesEnabled = in.panels.plateMarking;
    // The panel checks come after the normal values, so a missing panel always overrides both the
    // enabled state and the help text.
    if (!in.panels.plateMarking)
        m.plateHelp = QStringLiteral("Mark license plates to blur \u2014 not available yet");
    m.lutEnabled = in.panels.lutPanel;
    if (!in.panels.lutPanel)
        m.lutHelp = QStringLiteral("LUT color grade \u2014 not available yet");
    if (!in.panels.trashClips) {
        m.trashEnabled = false;
        m.trashHelp = QStringLiteral("Trash unused clips \u2014 not available yet");
    }
    m.hudEnabled = in.hasTelemetry;
    m.cutToolsShown = in.isTrimModeEnabled;
    m.cutJumpsEnabled = in.hasCuts;
    m.nudgesEnabled = in.isPlayheadOnCut;
    m.inMarked = in.hasIn;
    m.outMarked = in.hasOut;
    m.clearShown = in.hasIn || in.hasOut;
    m.rippleShown = in.hasIn && in.hasOut;
    m.speedLabel = viewertext::speedLabel(in.rate);
    return m;
}

double jumpTarget(double c, double L, double by)
{
    if (!std::isfinite(c))
        c = 0;
    double target = c + by;
    // The negated comparison also catches NaN, e.g. from a NaN `by`, and sends it to 0; 5 seconds
    // jumping by -10 lands on 0.
    if (!(target > 0))
        target = 0;
    // Clamps to the duration only when it is finite and not negative: 95 plus 10 with a duration
    // of 100 lands on 100.
    if (std::isfinite(L) && L >= 0 && L < target)
        target = L;
    return target;
}

ControlBarFit fitControlBar(int available, const std::function<int(const ControlBarFit &)> &width)
{
    // Spacings 16, 14, 12, 10 and 8 are tried with labels, then 8 down to 5 with icons alone; {4,
    // true} is returned without being measured.
    for (int spacing = 16; spacing >= 8; spacing -= 2)
        if (width(ControlBarFit{spacing, false}) <= available)
            return {spacing, false};
    for (int spacing = 8; spacing > kTightestControlBar.spacing; --spacing)
        if (width(ControlBarFit{spacing, true}) <= available)
            return {spacing, true};
    return kTightestControlBar;
}
