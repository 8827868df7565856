/*
 * Turns the library's events and their caches into the library window's list. visibleEvents picks
 * a tab's events, filteredEvents applies the tag, moment, external-disk and search filters,
 * sortedEvents orders them and groupedEvents cuts them into day sections; buildEventList runs
 * those four in that order. Every function reads only its arguments, so calls share no state.
 * Severity scores turn each moment into a fraction of its kind's normal threshold, which is what
 * the most-severe sort compares. Long-date titles come from an ICU formatter that groupedEvents
 * builds once per call.
 */
#include "library/VisibleEventList.h"

#include "library/EventListOrder.h"
#include "library/LibraryOrders.h"
#include "model/DisplayLocale.h"
#include "model/DurationText.h"
#include "model/StableKeySort.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace visiblelist
{

namespace
{

// A mark that is missing or not finite (NaN, infinity) reads as 0, the same as never opened or
// imported, so callers can test a plain > 0.
double mark(const QHash<QString, double> &marks, const QString &key)
{
    const auto it = marks.constFind(key);
    if (it == marks.constEnd() || !std::isfinite(*it))
        return 0;
    return *it;
}

// The trimming test of searchNeedle: any character QChar::isSpace accepts, such as a space or a
// tab, except the line breaks listed below.
bool isHorizontalSpace(QChar c)
{
    // Line breaks are not trimmed: a needle may end in one on purpose.
    if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == u'\v' || c == u'\f' ||
        c == QChar(0x85))
        return false;
    return c.isSpace();
}

// One ICU long-date formatter per locale and zone, reused for every title of a rebuild.
class LongDateFormatter
{
  public:
    // An empty locale or zone id falls back to the desktop's. If ICU cannot create the formatter,
    // m_format stays null and format() falls back to an ISO date. The formatter owns the adopted
    // zone.
    LongDateFormatter(const QByteArray &localeId, const QByteArray &timeZoneId)
    {
        const QByteArray locale =
            localeId.isEmpty() ? displaylocale::icuLocaleId(displaylocale::currentName()) : localeId;
        m_format.reset(
            icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale(locale.constData())));
        const QByteArray zone = timeZoneId.isEmpty() ? displaylocale::currentTimeZoneId() : timeZoneId;
        // With no zone id at all, the formatter keeps ICU's default zone.
        if (m_format && !zone.isEmpty())
            m_format->adoptTimeZone(
                icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    }

    QString format(const QDateTime &date) const
    {
        if (!m_format)
            return date.date().toString(Qt::ISODate);
        icu::UnicodeString text;
        // ICU takes the instant as milliseconds since the epoch in a UDate.
        m_format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
        // UnicodeString holds UTF-16, the same units as QChar, so the buffer is copied as it
        // stands without conversion.
        return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
    }

  private:
    std::unique_ptr<icu::DateFormat> m_format;
};

} // namespace

// Keeps the events in library order. A clip of category all counts for each of the saved, sentry
// and recent tabs, while the all tab keeps everything but recent clips.
QList<ClipModel> visibleEvents(const EventListSources &sources, LibraryTab tab)
{
    QList<ClipModel> kept;
    kept.reserve(sources.clips.size());
    auto keepIf = [&](auto test) {
        for (const ClipModel &clip : sources.clips)
            if (test(clip))
                kept.append(clip);
    };
    switch (LibraryTab::Case(tab)) {
    case LibraryTab::all:
        keepIf([](const ClipModel &c) { return c.category != TeslaCamCategory::recent; });
        break;
    case LibraryTab::saved:
        keepIf([](const ClipModel &c) {
            return c.category == TeslaCamCategory::saved || c.category == TeslaCamCategory::all;
        });
        break;
    case LibraryTab::sentry:
        keepIf([](const ClipModel &c) {
            return c.category == TeslaCamCategory::sentry || c.category == TeslaCamCategory::all;
        });
        break;
    case LibraryTab::recent:
        keepIf([](const ClipModel &c) {
            return c.category == TeslaCamCategory::recent || c.category == TeslaCamCategory::all;
        });
        break;
    case LibraryTab::recentlyOpened:
        keepIf([&](const ClipModel &c) { return mark(sources.openedTimes, c.cacheKey) > 0; });
        break;
    // Keeps the events imported within 2 s of the newest import mark. For example, with marks
    // 1000, 999.5 and 990 only the first two stay. With no import mark at all the list stays
    // empty.
    case LibraryTab::lastImported: {
        double newest = 0;
        for (const ClipModel &c : sources.clips)
            newest = std::max(newest, mark(sources.importedTimes, c.cacheKey));
        if (newest > 0)
            keepIf([&](const ClipModel &c) {
                const double t = mark(sources.importedTimes, c.cacheKey);
                return t > 0 && std::abs(newest - t) < 2.0;
            });
        break;
    }
    }
    return kept;
}

// Walks in from both ends. A text of only horizontal space gives an empty needle, which turns the
// search off.
QString searchNeedle(const QString &searchText)
{
    qsizetype begin = 0;
    qsizetype end = searchText.size();
    while (begin < end && isHorizontalSpace(searchText.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(searchText.at(end - 1)))
        --end;
    return searchText.mid(begin, end - begin);
}

// Only a word equal to the whole needle counts, so part of a word names nothing. The break adds
// each kind at most once, in allMomentKinds() order, even when several of its words match.
std::vector<MomentKind> searchedMomentKinds(const QString &needle)
{
    std::vector<MomentKind> kinds;
    if (needle.isEmpty())
        return kinds;
    for (MomentKind kind : allMomentKinds())
        for (const QString &word : momentKindSearchWords(kind))
            if (word.compare(needle, Qt::CaseInsensitive) == 0) {
                kinds.push_back(kind);
                break;
            }
    return kinds;
}

// Divides the peak's size by its kind's threshold at default MomentThresholds, so 1.0 means
// exactly the normal threshold. For example, a braking peak of twice normal.brakingRate scores 2.
// The sign is dropped and a non-finite severity counts as 0.
double momentSeverityScore(const Moment &moment)
{
    static const MomentThresholds normal;
    constexpr double kmhPerMs = 3.6;
    const double size = std::isfinite(moment.severity) ? std::abs(moment.severity) : 0.0;
    switch (moment.kind) {
    case MomentKind::hardBraking:
        return size / normal.brakingRate;
    case MomentKind::hardAcceleration:
        return size / normal.accelerationRate;
    case MomentKind::swerve:
        return moment.unit == MomentUnit::degreesPerSecond ? size / normal.steeringRate
                                                           : size / normal.lateralAcceleration;
    case MomentKind::autopilotOff:
    case MomentKind::suddenStop:
        // The size is multiplied by 3.6 (m/s to km/h) before it is divided by stopFromSpeed.
        return size * kmhPerMs / normal.stopFromSpeed;
    case MomentKind::saved:
    case MomentKind::sentry:
        return 0;
    }
    // Reached only for a kind value outside the listed cases.
    return 0;
}

// Starts empty, so an event without moments gives nullopt. Once any moment is seen, the result is
// at least 0 because value_or(0.0) floors the first comparison.
std::optional<double> eventSeverityScore(const std::vector<Moment> &moments)
{
    std::optional<double> most;
    for (const Moment &moment : moments)
        most = std::max(most.value_or(0.0), momentSeverityScore(moment));
    return most;
}

namespace
{
// False for an event with no moments entry or for an empty kinds list.
bool hasMomentOf(const EventListSources &sources, const QString &key, const std::vector<MomentKind> &kinds)
{
    const auto it = sources.moments.constFind(key);
    if (it == sources.moments.constEnd())
        return false;
    return std::any_of(it->begin(), it->end(), [&](const Moment &m) {
        return std::find(kinds.begin(), kinds.end(), m.kind) != kinds.end();
    });
}
} // namespace

// Returns `events` itself when no filter is on. Each filter only removes, so an event must pass
// every active one. The search passes on a match in the name, the note or a moment kind, and a
// missing note reads as empty text.
QList<ClipModel> filteredEvents(const QList<ClipModel> &events, const EventListSources &sources,
                                const EventListChoices &choices)
{
    const QString needle = searchNeedle(choices.searchText);
    if (!choices.filterTag && !choices.filterMoment && !choices.filterExternalOnly && needle.isEmpty())
        return events;
    // Worked out once for the whole pass rather than once per event.
    const std::vector<MomentKind> searchedKinds = searchedMomentKinds(needle);
    QList<ClipModel> kept;
    kept.reserve(events.size());
    for (const ClipModel &clip : events) {
        if (choices.filterTag) {
            const auto it = sources.tags.constFind(clip.cacheKey);
            if (it == sources.tags.constEnd() || !it->contains(*choices.filterTag))
                continue;
        }
        if (choices.filterMoment && !hasMomentOf(sources, clip.cacheKey, {*choices.filterMoment}))
            continue;
        if (choices.filterExternalOnly && !clip.isExternal)
            continue;
        if (!needle.isEmpty() && !clip.name.contains(needle, Qt::CaseInsensitive) &&
            !sources.notes.value(clip.cacheKey).contains(needle, Qt::CaseInsensitive) &&
            !hasMomentOf(sources, clip.cacheKey, searchedKinds))
            continue;
        kept.append(clip);
    }
    return kept;
}

// Every order first goes through EventListOrder. The most-severe order then re-sorts by score,
// except on the recently opened and last imported tabs, whose order stays as it is.
QList<ClipModel> sortedEvents(const QList<ClipModel> &events, const EventListSources &sources,
                              const EventListChoices &choices)
{
    EventOrderInputs inputs;
    inputs.openedTimes = sources.openedTimes;
    inputs.importedTimes = sources.importedTimes;
    inputs.folderCreationDates = sources.folderCreationDates;
    inputs.collationLocale = sources.collationLocale;
    QList<ClipModel> ordered =
        EventListOrder(choices.tab, choices.sortOrder, std::move(inputs)).sorted(events);
    if (choices.sortOrder != LibrarySortOrder::mostSevereMoment ||
        choices.tab == LibraryTab::recentlyOpened || choices.tab == LibraryTab::lastImported)
        return ordered;
    // Over the newest-first order, so events of equal severity keep it.
    constexpr double none = -std::numeric_limits<double>::infinity();
    return stableSortedByKey(
        ordered,
        [&](const ClipModel &clip) {
            const auto it = sources.moments.constFind(clip.cacheKey);
            return it == sources.moments.constEnd() ? none : eventSeverityScore(*it).value_or(none);
        },
        [](double a, double b) { return a > b; });
}

// Only the date-based orders give day sections, and never on the recently opened or last imported
// tabs.
bool isSectioned(const EventListChoices &choices)
{
    if (choices.tab == LibraryTab::recentlyOpened || choices.tab == LibraryTab::lastImported)
        return false;
    switch (LibrarySortOrder::Case(choices.sortOrder)) {
    case LibrarySortOrder::dateNewest:
    case LibrarySortOrder::dateOldest:
    case LibrarySortOrder::folderDateNewest:
    case LibrarySortOrder::folderDateOldest:
        return true;
    default:
        return false;
    }
}

// Builds groups in row order, one per distinct title, and sortedDateGroups then orders them.
// Events without a valid date gather under "Unknown Date" with a null day.
QList<DateGroup> groupedEvents(const QList<ClipModel> &ordered, bool grouped, LibrarySortOrder sortOrder,
                               const QByteArray &localeId, const QByteArray &timeZoneId)
{
    if (!grouped)
        return {DateGroup{QStringLiteral("_flat"), QDateTime(), ordered}};
    if (ordered.isEmpty())
        return {};

    const LongDateFormatter formatter(localeId, timeZoneId);
    const QTimeZone zone = timeZoneId.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(timeZoneId);
    QList<DateGroup> groups;
    QHash<QString, qsizetype> groupIndex;
    const QString unknown = QStringLiteral("Unknown Date");
    // Local wall-clock dates are read from the record's own fields; converting every date to
    // an instant would ask the C library for the zone (a file status call) once per event.
    // Rows come in date order, so the day's title and start are worked out once per day.
    const bool localFields = timeZoneId.isEmpty();
    QDate lastDate;
    QString dayTitle;
    QDateTime dayStart;
    QHash<QDate, QString> titleOfDay;
    for (const ClipModel &clip : ordered) {
        QString title = unknown;
        QDateTime day;
        if (clip.eventDate && clip.eventDate->isValid()) {
            const QDate date = localFields && clip.eventDate->timeSpec() == Qt::LocalTime
                                   ? clip.eventDate->date()
                                   : clip.eventDate->toTimeZone(zone).date();
            // Only a change of date recomputes the title and start. titleOfDay still caches, so a
            // date seen again after another date is not formatted twice.
            if (date != lastDate) {
                lastDate = date;
                dayStart = date.startOfDay(zone);
                auto it = titleOfDay.find(date);
                if (it == titleOfDay.end())
                    it = titleOfDay.insert(
                        date, formatter.format(dayStart.isValid() ? dayStart : date.startOfDay(Qt::UTC)));
                dayTitle = *it;
            }
            title = dayTitle;
            day = dayStart;
        }
        // Groups are keyed by title text, so two dates that format to the same text share one
        // group, with the day of the first.
        auto found = groupIndex.constFind(title);
        if (found == groupIndex.constEnd()) {
            found = groupIndex.insert(title, groups.size());
            groups.append(DateGroup{title, day, {}});
        }
        groups[*found].clips.append(clip);
    }
    return sortedDateGroups(groups, sortOrder);
}

// Filtering comes before sorting, so EventListOrder and the severity sort see only kept events.
// The sections use the desktop's locale and zone.
EventListResult buildEventList(const EventListSources &sources, const EventListChoices &choices)
{
    EventListResult result;
    result.ordered =
        sortedEvents(filteredEvents(visibleEvents(sources, choices.tab), sources, choices), sources, choices);
    result.sectioned = isSectioned(choices);
    result.sections = groupedEvents(result.ordered, result.sectioned, choices.sortOrder);
    return result;
}

// For example, with ordered A B C D and removing {B, C}, the first removed row is B at index 1 and
// the scan after it finds D. Removing {C, D} gives B, the nearest row before C.
std::optional<QString> successorClipID(const QList<ClipModel> &ordered, const QSet<QString> &removing)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (removing.contains(ordered.at(i).id)) {
            first = i;
            break;
        }
    if (first < 0)
        return std::nullopt;
    for (qsizetype i = first + 1; i < ordered.size(); ++i)
        if (!removing.contains(ordered.at(i).id))
            return ordered.at(i).id;
    for (qsizetype i = first - 1; i >= 0; --i)
        if (!removing.contains(ordered.at(i).id))
            return ordered.at(i).id;
    return std::nullopt;
}

std::optional<QString> formatDuration(double seconds)
{
    return durationtext::signedMinutesSeconds(seconds);
}

// Decimal units: 1,500,000,000 bytes gives "1.5 GB", and 999,999,999 gives "1000 MB" because the
// MB text rounds.
QString formatSize(int64_t bytes)
{
    const double gb = double(bytes) / 1e9;
    if (gb >= 1.0)
        return QString::asprintf("%.1f GB", gb);
    return QString::asprintf("%.0f MB", double(bytes) / 1e6);
}

// Builds a new formatter on each call, whereas groupedEvents keeps one for a whole pass.
QString longDateText(const QDateTime &date, const QByteArray &localeId, const QByteArray &timeZoneId)
{
    return LongDateFormatter(localeId, timeZoneId).format(date);
}

} // namespace visiblelist
