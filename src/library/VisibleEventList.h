#pragma once

#include "library/DateGroup.h"
#include "library/LibrarySortOrder.h"
#include "model/ClipModel.h"
#include "model/EventTag.h"
#include "model/LibraryTab.h"

// moc never reads this header; the guard keeps the detector's C++20 headers out of any that does.
#ifndef Q_MOC_RUN
#include "telemetry/MomentDetector.h"
#endif

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The rules that turn the library's events into the library window's list: the tab, the tag,
// moment, external-disk and search filters, the order, the day sections, the successor of a removed
// selection, and the duration and size texts of a row.
//
// Pure: everything read comes in through EventListSources (the library's caches and marks,
// gathered by the caller on the GUI thread without touching the disk). Thread-safe.
namespace visiblelist
{

// What the list reads of the library besides the events. Every map is keyed by event key
// (the standardized folder path). The containers are implicitly shared: copies are cheap.
struct EventListSources {
    QList<ClipModel> clips;                        // the library's events, in library order
    QHash<QString, QSet<EventTag>> tags;           // tag cache: an event without an entry has no tags
    QHash<QString, QString> notes;                 // note cache: an event without an entry has no note
    QHash<QString, double> openedTimes;            // seconds since 1970; no entry: 0
    QHash<QString, double> importedTimes;          // seconds since 1970; no entry: 0
    QHash<QString, QDateTime> folderCreationDates; // missing or invalid: the distant past
    QString collationLocale;                       // ICU locale of the name orders; empty: default
    // The moments the user's preferences show (MomentPreferences::filter applied); an event
    // without an entry has none known (yet).
    QHash<QString, std::vector<Moment>> moments;
};

// The window's choices that shape the list.
struct EventListChoices {
    LibraryTab tab = LibraryTab::all;
    std::optional<EventTag> filterTag;
    std::optional<MomentKind> filterMoment; // only events with a moment of this kind
    bool filterExternalOnly = false;
    QString searchText;
    LibrarySortOrder sortOrder = LibrarySortOrder::dateNewest;
};

// The events of the tab, in library order.
QList<ClipModel> visibleEvents(const EventListSources &sources, LibraryTab tab);
// The tag, moment, external-disk and search filters, in this order, applied to `events`. The
// search keeps an event whose name or note holds the needle, or that has a moment of a kind the
// needle names (one of momentKindSearchWords(), the whole needle, in any letter case).

QList<ClipModel> filteredEvents(const QList<ClipModel> &events, const EventListSources &sources,
                                const EventListChoices &choices);
// The moment kinds a search needle names: those with a search word equal to the whole needle
// (letter case ignored).
std::vector<MomentKind> searchedMomentKinds(const QString &needle);
// How severe a moment is, comparable across kinds: the peak as a fraction of its kind's threshold
// at the normal sensitivity (a swerve against the threshold of what it was found from), the speed
// of an Autopilot hand-over or a sudden stop against the speed a sudden stop starts from, and 0
// for the save moments. Within one kind the order is that of the peak's size.
double momentSeverityScore(const Moment &moment);
// The most severe of an event's moments by momentSeverityScore(); nullopt without moments.
std::optional<double> eventSeverityScore(const std::vector<Moment> &moments);
// The search text as used: horizontal white space removed at both ends (line breaks kept).
QString searchNeedle(const QString &searchText);
// The events in display order (stable). Most Severe Moment: by eventSeverityScore(), highest
// first, events without moments last; ties newest first by event date.
QList<ClipModel> sortedEvents(const QList<ClipModel> &events, const EventListSources &sources,
                              const EventListChoices &choices);
// Is the list cut into day sections for these choices?
bool isSectioned(const EventListChoices &choices);
// The sections: one "_flat" section when not grouped (also for no events); otherwise one per
// long-date title ("Unknown Date" for undated events), ordered by day as the sort order says.
// `localeId` and `timeZoneId` pin the title's language and the day boundaries (empty: the
// desktop's).
QList<DateGroup> groupedEvents(const QList<ClipModel> &ordered, bool grouped, LibrarySortOrder sortOrder,
                               const QByteArray &localeId = {}, const QByteArray &timeZoneId = {});

// All of the above at once.
struct EventListResult {
    QList<ClipModel> ordered;
    QList<DateGroup> sections;
    bool sectioned = false;
};
EventListResult buildEventList(const EventListSources &sources, const EventListChoices &choices);

// The event to select once the identified events leave `ordered`: the first unlisted one after
// the first removed row, else the nearest one before it; nullopt when none or when no removed
// event is listed.
std::optional<QString> successorClipID(const QList<ClipModel> &ordered, const QSet<QString> &removing);

// "%d:%02d" of the rounded seconds (minutes not folded into hours); nullopt for a value that is
// not finite or beyond 10^12 s.
std::optional<QString> formatDuration(double seconds);
// "%.1f GB" from 1e9 bytes up, else "%.0f MB" (decimal units).
QString formatSize(int64_t bytes);

// The long date text of a day in the desktop's (or the given) locale, as section titles show it.
QString longDateText(const QDateTime &date, const QByteArray &localeId = {},
                     const QByteArray &timeZoneId = {});

} // namespace visiblelist
