#pragma once

// moc cannot parse the C++20 headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "ui/viewer/CameraGridModel.h"
#endif

#include <QFont>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class VideoSink;
class VideoView;

// The row of six camera tiles. Each tile shows its camera's sink live (16:9, filled and
// cropped), the number of the key that selects it, its name in its colour, the "×N" count of
// segments on it and a tick on the active camera; a camera without files is a grey "No LABEL"
// placeholder. Tiles are built once; updates only change what they paint.
class CameraStripView : public QWidget
{
    Q_OBJECT

  public:
    // The font of a tile's number badge (bold) and name pill.
    static QFont captionFont(bool bold);
    // Where a tile of `size` with a picture draws its marks, in the tile's own coordinates: the
    // number badge and name pill centred at the bottom, the "×N" count at the top left (empty
    // without cuts) and the tick at the top right (empty unless active).
    struct TileMarks {
        QRectF number;
        QRectF name;
        QRectF count;
        QRectF tick;
    };
    static TileMarks tileMarks(QSizeF size, const cameragrid::Tile &tile);
    // The marks of the tile at `index` as it is now, name first: what its plate tools leave clear.
    std::vector<QRectF> marksToKeepClear(int index) const;
    explicit CameraStripView(QWidget *parent = nullptr);

    // The tiles' states and sinks (null: no player), in strip order.
    void setTiles(const std::array<cameragrid::Tile, 6> &tiles, const std::array<VideoSink *, 6> &sinks);
    const std::array<cameragrid::Tile, 6> &tiles() const { return m_tiles; }
    QRect tileRect(int index) const;
    // The video view of a tile (its picture fills the tile and is cropped).
    VideoView *tileView(int index) const { return m_views[size_t(index)]; }
    // Lays `overlay` over the tile's picture and badges, with the tile's geometry; the strip
    // takes it as a child.
    void setTileOverlay(int index, QWidget *overlay);

    // Called with the label of a clicked tile that has a player.
    std::function<void(const QString &)> onSelect;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

  private:
    class TileBadges;
    void layoutTiles();

    std::array<cameragrid::Tile, 6> m_tiles;
    std::array<VideoView *, 6> m_views{};
    std::array<QWidget *, 6> m_badges{};
    std::array<QWidget *, 6> m_overlays{};
};
