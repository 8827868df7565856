#pragma once

#include "library/EventOrderInputs.h"
#include "library/LibrarySortOrder.h"
#include "model/ClipModel.h"
#include "model/LibraryTab.h"

#include <QList>

#include <memory>

// The order of the library window's event list, chosen by its tab and sort order:
// - tab "Opened": latest opened mark first; tab "Imported": latest imported mark first (an event
//   without a mark counts as 0, so it comes after every marked event); the sort order is unused;
// - every other tab by the sort order: `dateNewest` (undated events count as the distant past,
//   so they come last), `dateOldest` (undated events count as the distant future, so they also
//   come last), `nameAZ` / `nameZA` (the locale's collation without regard to letter case,
//   ascending or descending), `folderDateNewest` / `folderDateOldest` (an unknown creation date
//   counts as the distant past: last when newest first, first when oldest first).
// Events the order does not separate keep their relative order (stable sort). Marks and
// creation dates are looked up by the standardized path of `folderURL`; a mark that is not a
// number counts as 0.
//
// A callable strict weak order for std::stable_sort. Pure: reads only the events and the inputs
// given at construction. Copies share one collator, so use an instance (and its copies) on one
// thread at a time.
class EventListOrder
{
  public:
    EventListOrder(LibraryTab tab, LibrarySortOrder sortOrder, EventOrderInputs inputs);

    LibraryTab tab() const { return m_tab; }
    LibrarySortOrder sortOrder() const { return m_sortOrder; }

    // Does `a` come before `b`?
    bool operator()(const ClipModel &a, const ClipModel &b) const;

    // The events in this order; ties keep their order. Computes each event's key once.
    QList<ClipModel> sorted(const QList<ClipModel> &events) const;

  private:
    enum class Rule {
        openedNewest,
        importedNewest,
        dateNewest,
        dateOldest,
        nameAscending,
        nameDescending,
        folderDateNewest,
        folderDateOldest
    };
    struct Key;
    class NameCollation;

    static Rule ruleFor(LibraryTab tab, LibrarySortOrder sortOrder);
    bool usesNames() const { return m_rule == Rule::nameAscending || m_rule == Rule::nameDescending; }
    double number(const ClipModel &clip) const;
    Key keyOf(const ClipModel &clip) const;
    bool before(const Key &a, const Key &b) const;

    LibraryTab m_tab;
    LibrarySortOrder m_sortOrder;
    Rule m_rule;
    EventOrderInputs m_inputs;
    std::shared_ptr<const NameCollation> m_collation; // only for the name rules
};
