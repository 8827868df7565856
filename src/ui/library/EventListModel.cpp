/*
 * Flattens the controller's sectioned list into rows for the list view. A row stores only its
 * section and index, never a copy of the event, so event() and headerTitle() read the controller's
 * current list and check bounds again. refresh runs on each listChanged: it builds an identity
 * list of header keys and event ids and resets the model only when that list differs from the
 * previous one.
 */
#include "ui/library/EventListModel.h"

#include "model/ClipModel.h"
#include "ui/library/LibraryWindowController.h"

EventListModel::EventListModel(LibraryWindowController &controller, QObject *parent)
    : QAbstractListModel(parent), m_controller(controller)
{
    connect(&m_controller, &LibraryWindowController::listChanged, this, &EventListModel::refresh);
    refresh();
}

void EventListModel::refresh()
{
    const auto &list = m_controller.list();
    QList<Row> rows;
    QList<QString> identity;
    rows.reserve(list.ordered.size() + list.sections.size());
    identity.reserve(rows.capacity());
    for (int s = 0; s < list.sections.size(); ++s) {
        const DateGroup &group = list.sections.at(s);
        if (list.sectioned) {
            rows.append(Row{RowKind::header, s, -1});
            // Header keys get a '#' prefix so they stand apart from event ids in the identity list
            // that rowOf searches.
            identity.append(u'#' + group.key);
        }
        for (int i = 0; i < group.clips.size(); ++i) {
            rows.append(Row{RowKind::event, s, i});
            identity.append(group.clips.at(i).id);
        }
    }
    // Same headers and ids in the same order means every row keeps its position, so only the data
    // is reported changed and the view keeps its scroll position and current index.
    if (identity == m_identity) {
        m_rows = std::move(rows);
        // An empty list has no index 0 to report, so nothing is emitted.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_identity = std::move(identity);
    endResetModel();
}

int EventListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return {};
    switch (role) {
    case RowKindRole:
        return int(m_rows.at(row).kind);
    case EventIdRole:
        if (const ClipModel *clip = event(row))
            return clip->id;
        return {};
    case HeaderTitleRole:
    case Qt::DisplayRole:
        if (m_rows.at(row).kind == RowKind::header)
            return headerTitle(row);
        if (const ClipModel *clip = event(row))
            return clip->name;
        return {};
    default:
        return {};
    }
}

EventListModel::RowKind EventListModel::kind(int row) const
{
    // Out-of-range rows count as headers, so callers treat them like rows that hold no event.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).kind : RowKind::header;
}

const ClipModel *EventListModel::event(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind != RowKind::event)
        return nullptr;
    const auto &sections = m_controller.list().sections;
    const Row &r = m_rows.at(row);
    // Between a list change and the next refresh the stored positions can point past the live
    // list, so they are checked again here.
    if (r.section >= sections.size() || r.index >= sections.at(r.section).clips.size())
        return nullptr;
    return &sections.at(r.section).clips.at(r.index);
}

QString EventListModel::headerTitle(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).kind != RowKind::header)
        return {};
    const auto &sections = m_controller.list().sections;
    const int s = m_rows.at(row).section;
    return s < sections.size() ? sections.at(s).key : QString();
}

int EventListModel::rowOf(const QString &id) const
{
    // Returns -1 when the id is absent, which event() and headerTitle() turn into nullptr or an
    // empty title.
    return int(m_identity.indexOf(id));
}

int EventListModel::nextEventRow(int row, int direction) const
{
    // The walk starts one step away, so row -1 with direction 1 begins at row 0 and row rowCount()
    // with direction -1 begins at the last row.
    for (int r = row + direction; r >= 0 && r < m_rows.size(); r += direction)
        if (m_rows.at(r).kind == RowKind::event)
            return r;
    return -1;
}
