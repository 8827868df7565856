#pragma once

#include "highlights/CompilationClip.h"
#ifndef Q_MOC_RUN
#include "telemetry/MomentDetector.h"
#endif

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class CompilationStore;

// "Draft Reel from Moments": a highlight reel with one clip per moment of some events, made from
// the library's context menu and from the viewer's menu alike.
namespace momentreel
{

// A clip runs from this long before its moment's peak to this long after it (seconds).
inline constexpr double kSecondsBeforePeak = 6;
inline constexpr double kSecondsAfterPeak = 4;

// One event as the draft reads it.
struct DraftEvent {
    QString eventFolderPath;        // the library's event key
    QString eventName;              // its display name; may be empty
    std::optional<QDateTime> start; // the event's start (its date); none when unknown
    std::optional<double> length;   // source seconds of footage (footageLength); none: no end clamp
    std::vector<Moment> moments;    // as shown to the user (preferences applied)
};

struct ReelDraft {
    QString name;
    std::vector<CompilationClip> clips;
};

// The reel's name: "Moments " and the event's day as the library's day headings write it
// (visiblelist::longDateText; `localeId` and `timeZoneId` pin them, empty: the desktop's), or
// "Moments " and the event's name when its date is unknown.
QString draftName(const DraftEvent &first, const QByteArray &localeId = {},
                  const QByteArray &timeZoneId = {});

// The draft of `events` (in the order given, each event's clips in time order): per moment a
// clip from kSecondsBeforePeak before its peak to kSecondsAfterPeak after it, held to
// [0, the event's length], on the moment's camera hint ("Front" without one), with the overlays
// on (telemetry bar, g-meter, bounce, energy bar, time stamp and map). Ranges of one event that
// overlap or touch are one clip, on the camera of the earlier moment. A moment whose peak is
// not finite, or whose range is empty once held to the event, makes no clip. The reel is named
// (draftName) after the first event that gives a clip. Nullopt when no clip results: nothing is
// to be made. Pure; any thread. Clip ids are fresh.
std::optional<ReelDraft> draftReel(const std::vector<DraftEvent> &events, const QByteArray &localeId = {},
                                   const QByteArray &timeZoneId = {});

// The seconds of footage an event folder has: its minutes laid end to end, as a reel build holds
// a clip of it (reelclips::findEventFiles). None when no camera file of it can be read. Blocks on
// file access (headers only); any thread.
std::optional<double> footageLength(const QString &eventFolder);

// Adds the draft to the store as the reel list's "new reel" and "add to reel" do: a new reel,
// then its clips (one save for all of them). The new reel's id; nullopt (and nothing left in the
// store) when the clips could not be stored. GUI thread (the store's).
std::optional<QUuid> storeDraft(CompilationStore &store, const ReelDraft &draft);

} // namespace momentreel
