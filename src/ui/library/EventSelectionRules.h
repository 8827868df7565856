#pragma once

#include "model/ClipModel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The mouse and keyboard rules of the event list, as pure functions of plain records.
namespace selectionrules
{

struct Selection {
    QSet<QString> ids;
    std::optional<QString> anchor; // the Shift-click anchor
    friend bool operator==(const Selection &, const Selection &) = default;
};

struct RowClick {
    int clickCount = 1;
    bool command = false; // Ctrl on this platform
    bool shift = false;
    bool isOffline = false;
    bool isDetached = false;
};

struct RowClickOutcome {
    Selection selection;
    bool open = false; // open the clicked event in the viewer
};

// A click on a row's main area: a second click opens (unless offline or detached) and leaves
// the selection; Command toggles; a plain click selects the one row and anchors there; Shift
// selects the range from the anchor (else any selected row) to the clicked row.
RowClickOutcome applyRowClick(const Selection &current, const ClipModel &clicked,
                              const QList<ClipModel> &ordered, const RowClick &click);

// Return and Space act only on exactly one selected event that the library holds, and only
// while no rename is open and no note has the focus. The event acted on, or nullopt (ignored).
std::optional<ClipModel> keyTarget(const QSet<QString> &selection, const QList<ClipModel> &libraryClips,
                                   bool renaming, bool noteFocused);

// The reselection after coming back from an opened event that left the library: the nearest
// row above it in the order shown when it was opened, else the nearest below, that is still in
// the library. nullopt when the key was not in that order or no row remains.
std::optional<QString> reselectionAfterReturn(const QString &openedKey, const QStringList &openedRowOrder,
                                              const QSet<QString> &libraryIds);

// The selection resolved against the library: the library's events whose id is selected, in
// library order (stale ids fall away).
QList<ClipModel> resolveSelection(const QSet<QString> &selection, const QList<ClipModel> &libraryClips);

} // namespace selectionrules
