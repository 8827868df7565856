/*
 * Builds the event-list order. The constructor maps the tab and sort order to one Rule and, only
 * for the name rules, creates a shared collator. operator() compares names directly, or recomputes
 * both keys on each call. sorted() computes each event's Key once, either a collation sort key or
 * a number, and stable-sorts by before(). Missing dates become infinities, and marks and folder
 * dates are read from the inputs by standardized folder path.
 */
#include "library/EventListOrder.h"

#include "model/StableKeySort.h"
#include "platform/Paths.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>

namespace
{

// Infinities keep undated events at one end while comparing equal to each other, so among
// themselves they tie and keep their order.
constexpr double distantPast = -std::numeric_limits<double>::infinity();
constexpr double distantFuture = std::numeric_limits<double>::infinity();

// A NaN would make the order inconsistent (it is neither before nor after anything), which a
// sort may not survive; such a mark counts as no mark.
double markValue(const QHash<QString, double> &marks, const QString &path)
{
    const double value = marks.value(path, 0.0);
    return std::isnan(value) ? 0.0 : value;
}

double instant(const QDateTime &date, double whenUnknown)
{
    // Milliseconds since the epoch as a double; an invalid date takes the caller's fallback end.
    return date.isValid() ? static_cast<double>(date.toMSecsSinceEpoch()) : whenUnknown;
}

icu::UnicodeString alias(const QString &text)
{
    // A read-only alias of the QString's UTF-16 buffer, with no copy, so the result is only usable
    // while `text` lives unchanged.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

} // namespace

// The locale's collation at secondary strength: letters, accents and punctuation count, letter
// case does not.
class EventListOrder::NameCollation
{
  public:
    explicit NameCollation(const QString &locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where = locale.isEmpty()
                                      ? icu::Locale::getDefault()
                                      : icu::Locale::createCanonical(locale.toUtf8().constData());
        m_collator.reset(icu::Collator::createInstance(where, status));
        // If ICU cannot create the collator, m_collator stays null; compare then falls back to
        // Qt's case-insensitive comparison and sortKey to case-folded UTF-8.
        if (U_FAILURE(status)) {
            m_collator.reset();
            return;
        }
        m_collator->setStrength(icu::Collator::SECONDARY);
    }

    int compare(const QString &a, const QString &b) const
    {
        if (!m_collator)
            return a.compare(b, Qt::CaseInsensitive);
        UErrorCode status = U_ZERO_ERROR;
        // The result is UCOL_LESS, UCOL_EQUAL or UCOL_GREATER (-1, 0, 1), so callers only test its
        // sign.
        const UCollationResult result = m_collator->compare(alias(a), alias(b), status);
        if (U_FAILURE(status))
            return a.compare(b, Qt::CaseInsensitive);
        return result;
    }

    // Bytes whose unsigned lexicographic order is compare()'s order.
    QByteArray sortKey(const QString &text) const
    {
        if (!m_collator)
            return text.toCaseFolded().toUtf8();
        const icu::UnicodeString source = alias(text);
        // The first call, with a null buffer, only reports the length needed; the second fills a
        // buffer of that size, and truncate drops any bytes it did not use.
        int32_t needed = m_collator->getSortKey(source, nullptr, 0);
        QByteArray key(needed, Qt::Uninitialized);
        needed = m_collator->getSortKey(source, reinterpret_cast<uint8_t *>(key.data()), needed);
        key.truncate(needed);
        return key;
    }

  private:
    std::unique_ptr<icu::Collator> m_collator;
};

struct EventListOrder::Key {
    double number = 0;
    QByteArray nameKey;
};

EventListOrder::EventListOrder(LibraryTab tab, LibrarySortOrder sortOrder, EventOrderInputs inputs)
    : m_tab(tab), m_sortOrder(sortOrder), m_rule(ruleFor(tab, sortOrder)), m_inputs(std::move(inputs))
{
    if (usesNames())
        m_collation = std::make_shared<const NameCollation>(m_inputs.collationLocale);
}

EventListOrder::Rule EventListOrder::ruleFor(LibraryTab tab, LibrarySortOrder sortOrder)
{
    if (tab == LibraryTab::recentlyOpened)
        return Rule::openedNewest;
    if (tab == LibraryTab::lastImported)
        return Rule::importedNewest;
    switch (sortOrder) {
    case LibrarySortOrder::dateNewest:
    case LibrarySortOrder::mostSevereMoment: // the moments' order is laid over this one by the list
        return Rule::dateNewest;
    case LibrarySortOrder::dateOldest:
        return Rule::dateOldest;
    case LibrarySortOrder::nameAZ:
        return Rule::nameAscending;
    case LibrarySortOrder::nameZA:
        return Rule::nameDescending;
    case LibrarySortOrder::folderDateNewest:
        return Rule::folderDateNewest;
    case LibrarySortOrder::folderDateOldest:
        return Rule::folderDateOldest;
    }
    return Rule::dateNewest;
}

double EventListOrder::number(const ClipModel &clip) const
{
    switch (m_rule) {
    case Rule::openedNewest:
        return markValue(m_inputs.openedTimes, paths::standardized(clip.folderURL));
    case Rule::importedNewest:
        return markValue(m_inputs.importedTimes, paths::standardized(clip.folderURL));
    case Rule::dateNewest:
        // Example: for dateNewest an undated event gets -infinity, and before() puts larger
        // numbers first, so the event sinks to the end; for dateOldest, +infinity sinks it the
        // same way.
        return clip.eventDate ? instant(*clip.eventDate, distantPast) : distantPast;
    case Rule::dateOldest:
        return clip.eventDate ? instant(*clip.eventDate, distantFuture) : distantFuture;
    case Rule::folderDateNewest:
    case Rule::folderDateOldest:
        return instant(m_inputs.folderCreationDates.value(paths::standardized(clip.folderURL)), distantPast);
    case Rule::nameAscending:
    case Rule::nameDescending:
        break;
    }
    return 0;
}

EventListOrder::Key EventListOrder::keyOf(const ClipModel &clip) const
{
    Key key;
    if (usesNames())
        key.nameKey = m_collation->sortKey(clip.name);
    else
        key.number = number(clip);
    return key;
}

bool EventListOrder::before(const Key &a, const Key &b) const
{
    switch (m_rule) {
    case Rule::openedNewest:
    case Rule::importedNewest:
    case Rule::dateNewest:
    case Rule::folderDateNewest:
        // Equal numbers give false in both directions, so the stable sort keeps such events in
        // their incoming order.
        return a.number > b.number;
    case Rule::dateOldest:
    case Rule::folderDateOldest:
        return a.number < b.number;
    case Rule::nameAscending:
        return a.nameKey < b.nameKey;
    case Rule::nameDescending:
        return b.nameKey < a.nameKey;
    }
    return false;
}

bool EventListOrder::operator()(const ClipModel &a, const ClipModel &b) const
{
    if (usesNames()) {
        // Compares the names directly instead of building two sort keys per comparison; equal
        // names (result 0) come before each other in neither direction.
        const int result = m_collation->compare(a.name, b.name);
        return m_rule == Rule::nameAscending ? result < 0 : result > 0;
    }
    return before(keyOf(a), keyOf(b));
}

QList<ClipModel> EventListOrder::sorted(const QList<ClipModel> &events) const
{
    // Keys are computed once per event here, so a name sort builds one ICU sort key per event
    // rather than running collator comparisons for every pair.
    return stableSortedByKey(
        events, [this](const ClipModel &clip) { return keyOf(clip); },
        [this](const Key &a, const Key &b) { return before(a, b); });
}
