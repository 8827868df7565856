#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The decisions of the "Choose Cameras" dialog, without a screen: one row per camera of the event,
// ticked when it goes into the mosaic, in the order of the tiles. The dialog widget shows the rows
// and writes the user's ticks and moves back. Plain value type.
struct ExportCameraChooserState {
    struct Row {
        QString label;
        bool checked = false;
        friend bool operator==(const Row &, const Row &) = default;
    };
    std::vector<Row> rows;

    // The chosen cameras first, ticked and in their order, then the event's other cameras, not
    // ticked, in the event's order. Chosen labels the event lacks are left out.
    static ExportCameraChooserState make(const QStringList &eventCameras, const QStringList &chosen);

    // The ticked labels in row order: the tiles' order.
    QStringList chosen() const;
    // "OK" needs at least one camera.
    bool okEnabled() const;
    bool canMoveUp(int row) const { return row > 0 && row < int(rows.size()); }
    bool canMoveDown(int row) const { return row >= 0 && row + 1 < int(rows.size()); }
    // Moves a row one place up (-1) or down (+1) and answers where it went; a move past either
    // end leaves the rows as they are and answers the row given.
    int move(int row, int delta);
    void setChecked(int row, bool checked);
};
