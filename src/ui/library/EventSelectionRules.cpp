/*
 * Implements the event list's click and key rules as pure functions: each one takes the current
 * selection or ids plus the library's clips or a remembered row order and returns a new value,
 * with no shared state between calls. applyRowClick copies the selection it is given and changes
 * only that copy. keyTarget and resolveSelection look selected ids up in the library list.
 * reselectionAfterReturn walks outward from the opened key in the order that was shown.
 */
#include "ui/library/EventSelectionRules.h"

namespace selectionrules
{

namespace
{
// Linear search by id; -1 when the id is absent, which applyRowClick turns into "leave the
// selection as it is".
qsizetype indexOf(const QList<ClipModel> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return -1;
}
} // namespace

RowClickOutcome applyRowClick(const Selection &current, const ClipModel &clicked,
                              const QList<ClipModel> &ordered, const RowClick &click)
{
    // The outcome starts as the unchanged selection, so every early return below keeps it. A
    // double click opens only when the event is neither offline nor detached.
    RowClickOutcome out{current, false};
    if (click.clickCount >= 2) {
        out.open = !click.isOffline && !click.isDetached;
        return out;
    }
    if (click.command) {
        if (out.selection.ids.contains(clicked.id))
            out.selection.ids.remove(clicked.id);
        else
            out.selection.ids.insert(clicked.id);
        return out;
    }
    if (!click.shift) {
        out.selection.anchor = clicked.id;
        out.selection.ids = {clicked.id};
        return out;
    }
    // With no anchor, the first id in QSet iteration order stands in. That order is unspecified,
    // so the range start is not necessarily the first row the user selected.
    QString anchor;
    if (current.anchor)
        anchor = *current.anchor;
    else if (!current.ids.isEmpty())
        anchor = *current.ids.constBegin();
    else
        return out;
    const qsizetype a = indexOf(ordered, anchor);
    const qsizetype b = indexOf(ordered, clicked.id);
    // Either end missing from the shown order leaves the selection untouched.
    if (a < 0 || b < 0)
        return out;
    QSet<QString> range;
    // The range is inclusive and works in either direction: anchor at 4 and click at 1 selects
    // rows 1 to 4. The anchor itself is kept, so the next Shift-click ranges from the same row.
    for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i)
        range.insert(ordered.at(i).id);
    out.selection.ids = std::move(range);
    return out;
}

std::optional<ClipModel> keyTarget(const QSet<QString> &selection, const QList<ClipModel> &libraryClips,
                                   bool renaming, bool noteFocused)
{
    if (renaming || noteFocused || selection.size() != 1)
        return std::nullopt;
    const QString id = *selection.constBegin();
    for (const ClipModel &clip : libraryClips)
        if (clip.id == id)
            return clip;
    return std::nullopt;
}

std::optional<QString> reselectionAfterReturn(const QString &openedKey, const QStringList &openedRowOrder,
                                              const QSet<QString> &libraryIds)
{
    // Example: order [a, b, c, d], c opened, b no longer in the library, a still present: the
    // upward scan returns a before d is ever tried.
    const qsizetype p = openedRowOrder.indexOf(openedKey);
    if (p < 0)
        return std::nullopt;
    for (qsizetype i = p - 1; i >= 0; --i)
        if (libraryIds.contains(openedRowOrder.at(i)))
            return openedRowOrder.at(i);
    for (qsizetype i = p + 1; i < openedRowOrder.size(); ++i)
        if (libraryIds.contains(openedRowOrder.at(i)))
            return openedRowOrder.at(i);
    return std::nullopt;
}

QList<ClipModel> resolveSelection(const QSet<QString> &selection, const QList<ClipModel> &libraryClips)
{
    QList<ClipModel> out;
    if (selection.isEmpty())
        return out;
    for (const ClipModel &clip : libraryClips)
        if (selection.contains(clip.id))
            out.append(clip);
    return out;
}

} // namespace selectionrules
