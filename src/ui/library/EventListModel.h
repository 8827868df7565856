#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

class LibraryWindowController;
struct ClipModel;

// The rows of the event list: one header row per day section (when the list is sectioned)
// followed by that section's events. Rebuilt from the controller's list; when only the contents
// of rows change (same rows in the same order) it reports changed data instead of a reset, so
// the view keeps its scroll position.
class EventListModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum Role { RowKindRole = Qt::UserRole + 1, EventIdRole, HeaderTitleRole };
    enum class RowKind { header, event };

    explicit EventListModel(LibraryWindowController &controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    RowKind kind(int row) const;
    // The event of an event row; nullptr for a header row or a row out of range.
    const ClipModel *event(int row) const;
    QString headerTitle(int row) const;
    // The row of an event id, or -1.
    int rowOf(const QString &id) const;
    // The next event row after (direction 1) or before (-1) `row`; -1 when none.
    int nextEventRow(int row, int direction) const;

  public slots:
    void refresh();

  private:
    struct Row {
        RowKind kind;
        int section;
        int index; // event index within the section, or -1
    };
    LibraryWindowController &m_controller;
    QList<Row> m_rows;
    QList<QString> m_identity; // header titles and event ids, in row order
};
