#pragma once

#include "ui/library/EventRowLayout.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <vector>

class EventListModel;
class LibraryWindowController;
struct ClipModel;

// Paints the rows of the event list: day headers and event rows (action buttons and tag dots,
// the indicator, the thumbnail and the text column with its badges and note). Thumbnails are
// asked of the library while painting (cached or started in the background) and the list
// repaints when they arrive; nothing here reads files.
//
// The painted parts have help texts like any control: tool-tip events over a row are answered
// from the same areas the row is painted in (helpText()).
class EventRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    EventRowDelegate(LibraryWindowController &controller, EventListModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // One element of the badges line: what is drawn, where, and its help text.
    struct BadgeItem {
        enum class Kind { label, symbol, moved };
        Kind kind = Kind::symbol;
        QString symbol;
        int pointSize = 9;
        QColor colour; // the symbol's (a label's is the row's secondary colour)
        QString text;  // a label's text
        QRect rect;    // where it is drawn: its help area
        QString help;
    };
    // The badges line of an event, laid out from the line's left edge (Part order: duration,
    // size, edit badges, storage mark, moved mark); only what the event has takes room.
    std::vector<BadgeItem> badgeItems(const QRect &line, const ClipModel &clip, bool detached,
                                      const QFont &font, const QColor &secondary, qreal dpr) const;
    // The help text of the part of an event row under `point` (viewport coordinates, `row` the
    // row's rectangle); empty where the row has none.
    QString helpText(const QRect &row, const ClipModel &clip, const QPoint &point, const QFont &font,
                     qreal dpr) const;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    EventRowMetrics metrics(const QFont &font) const;
    EventRowLayout layoutFor(const QRect &rect, const ClipModel &clip, const QFont &font) const;
    static int headerHeight(const QFont &font);

    // Fonts of the rows, derived from the widget's font.
    static QFont headlineFont(const QFont &base);
    static QFont captionFont(const QFont &base);
    static QFont caption2Font(const QFont &base);

    // The glyph of a symbol, tinted and cached (rows paint the same few glyphs over and over).
    QPixmap glyph(const QString &symbol, int pointSize, const QColor &color, qreal dpr) const;

  private:
    void paintHeader(QPainter *p, const QStyleOptionViewItem &option, const QString &title) const;
    void paintEvent(QPainter *p, const QStyleOptionViewItem &option, const ClipModel &clip) const;
    // `surface`: the row's colour under the line, which every mark must read on.
    void paintBadges(QPainter *p, const QRect &rect, const ClipModel &clip, bool detached, const QFont &font,
                     qreal dpr, const QColor &secondary, bool selected, const QColor &surface) const;
    static QFont movedFont(const QFont &caption2);

    LibraryWindowController &m_controller;
    EventListModel &m_rows;
    mutable QHash<QString, QPixmap> m_glyphs;
};
