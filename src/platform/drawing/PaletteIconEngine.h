#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QPalette>
#include <QString>

// A symbol's icon that follows the application's palette. The theme's glyphs and our own
// artwork are drawn in a near-black grey, which all but vanishes on a dark palette: there the
// grey ink of the picture is drawn in the palette's text colour instead (its disabled text colour
// for a disabled icon), while coloured parts keep their colours. On a light palette the picture
// is drawn as it is. The recoloured pictures are kept in the pixmap cache. GUI thread only.
class PaletteIconEngine : public QIconEngine
{
  public:
    explicit PaletteIconEngine(const QString &file);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    bool isNull() override;

    // A palette whose window text is lighter than its window.
    static bool isDark(const QPalette &palette);

  private:
    QString m_file;
    QIcon m_icon;
};
