#pragma once

#include "ui/library/EventRowLayout.h"

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

class EventListModel;
class LibraryWindowController;
struct ClipModel;

// Paints the rows of the event list: day headers and event rows (action buttons and tag dots,
// the indicator, the thumbnail and the text column with its badges and note). Thumbnails are
// asked of the library while painting (cached or started in the background) and the list
// repaints when they arrive; nothing here reads files.
class EventRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    EventRowDelegate(LibraryWindowController &controller, EventListModel &rows, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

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
    void paintBadges(QPainter *p, const QRect &rect, const ClipModel &clip, bool detached, const QFont &font,
                     qreal dpr, const QColor &secondary) const;

    LibraryWindowController &m_controller;
    EventListModel &m_rows;
    mutable QHash<QString, QPixmap> m_glyphs;
};
