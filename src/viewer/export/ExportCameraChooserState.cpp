/*
 * Builds the chooser's rows from the event's cameras and the saved choice, then lets the dialog
 * tick rows and reorder them. chosen() reads back the tiles' order.
 */
#include "viewer/export/ExportCameraChooserState.h"

#include <algorithm>

ExportCameraChooserState ExportCameraChooserState::make(const QStringList &eventCameras,
                                                        const QStringList &chosen)
{
    ExportCameraChooserState s;
    // Example: cameras {front, back, left}, chosen {back, front, back, rear} gives back ✓, front
    // ✓, left ✗; the repeat and the unknown label are skipped.
    for (const QString &label : chosen)
        if (eventCameras.contains(label) &&
            std::none_of(s.rows.begin(), s.rows.end(), [&](const Row &r) { return r.label == label; }))
            s.rows.push_back({label, true});
    for (const QString &label : eventCameras)
        if (!chosen.contains(label))
            s.rows.push_back({label, false});
    return s;
}

QStringList ExportCameraChooserState::chosen() const
{
    QStringList labels;
    for (const Row &r : rows)
        if (r.checked)
            labels.append(r.label);
    return labels;
}

bool ExportCameraChooserState::okEnabled() const
{
    return std::any_of(rows.begin(), rows.end(), [](const Row &r) { return r.checked; });
}

int ExportCameraChooserState::move(int row, int delta)
{
    // Only the sign counts: a negative delta moves up one, zero or positive moves down one.
    if (delta < 0 ? !canMoveUp(row) : !canMoveDown(row))
        return row;
    const int to = row + (delta < 0 ? -1 : 1);
    std::swap(rows[size_t(row)], rows[size_t(to)]);
    return to;
}

void ExportCameraChooserState::setChecked(int row, bool checked)
{
    // Rows out of range are ignored.
    if (row >= 0 && row < int(rows.size()))
        rows[size_t(row)].checked = checked;
}
