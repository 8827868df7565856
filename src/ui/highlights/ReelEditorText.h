#pragma once

#include "highlights/ClipTransition.h"
#include "highlights/CompilationClip.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

// The reel editor's texts, number formats and small rules, as pure functions (GUI-free, any
// thread).
namespace reeleditortext
{
QString transitionLabel(ClipTransition transition);  // "Cut", "Cross Dissolve", ...
QString transitionSymbol(ClipTransition transition); // "scissors", ...
// A transition duration as whole frames at 30 fps, halves away from zero: 0.5 → "15f"; held to
// 0…60 s as a reel's build holds it.
QString frameText(double seconds);
// Into 1/30…3 s; not a number → 1/30.
double clampTransitionDuration(double seconds);
constexpr double kDurationStep = 1.0 / 30.0;
// "%d:%02d" of the seconds rounded as every duration of the program is (durationtext), no
// hours; not finite or negative → "0:00"; longer than 10^12 s reads as 10^12 s.
QString formatDuration(double seconds);
// "%d:%02d.%02d" where the last field is the frame (0–29) at 30 fps, the time rounded to the
// nearest frame as durations are, so a range and its length agree; not finite, negative or
// beyond 10^12 s → "0:00.00".
QString formatSourceTime(double seconds);
// "1 clip", "0 clips", "12 clips".
QString clipCountText(int count);
// "\"NAME\" is already in \"REEL\"."
QString duplicateMessage(const QString &clipName, const QString &reelName);
// "\"NAME\" is already in this highlight reel. Replace it with the updated version?"
QString replacePrompt(const QString &clipName);
// The export's percentage: the integer part of progress × 100 and "%".
QString percentText(double progress);
// The preview sheet's video area: half the natural size, at most `widthLimit` wide (85 % of
// the screen's visible width, 1224 without a screen), in the video's aspect; sides ≥ 1.
QSizeF previewDisplaySize(QSizeF natural, std::optional<double> screenVisibleWidth);
// The preview's video area made to fit `room` (what the window and its screen leave for the
// sheet) with `controls` pixels of controls under it: scaled down in its aspect, never up.
QSizeF previewFittedSize(QSizeF video, QSizeF room, double controls);
// The preview sheet's time: formatDuration's text; not finite → "0:00".
QString previewTimeText(double seconds);

// A text for a button, menu item or action that must show every character as given: "&",
// which those controls take as the mark of a keyboard mnemonic, is doubled ("Rock & Roll" →
// "Rock && Roll", shown "Rock & Roll").
QString verbatimMenuText(const QString &text);

// The tooltip of a transition that plays shorter than set (its clips are too short for more):
// "Plays 15f of the 30f set: the clips next to it are too short for more".
QString shortenedTransitionTip(const QString &shownFrames, const QString &setFrames);

// Where the strobe card of a thumbnail goes, in screen coordinates: centred under the
// thumbnail, 2 pixels below it, or above it when there is no room below; then moved the least
// needed to lie inside `screen` (the screen's available area; an empty area clamps nothing).
QPoint strobeCardPosition(const QRect &thumbnail, QSize card, const QRect &screen);

// The seven overlay switches of a clip, in the strip's order.
struct OverlaySwitch {
    bool CompilationClip::*field;
    const char *symbol;
    const char *onTip;
    const char *offTip;
};
const std::array<OverlaySwitch, 7> &overlaySwitches();
} // namespace reeleditortext
