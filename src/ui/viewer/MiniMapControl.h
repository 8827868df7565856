#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class ViewerMiniMap;

// The hands on the viewer's mini-map. The overlay view paints the map and lets every pointer
// event through to the picture under it; this widget lies over the map's square, above the
// overlays, and takes the events that belong to the map: a drag pans it, the wheel and a pinch
// zoom it (about the pointer), a two-finger turn turns it, and the re-centre button in its
// corner, shown while the map was moved off the car, makes it follow the car again. It paints
// nothing but that button.
//
// Sizes: the widget's rectangle is the map's square at `scale` (the layout may shrink it); the
// map is moved in its own points. GUI thread only; the mini-map must outlive it.
class MiniMapControl : public QWidget
{
    Q_OBJECT

  public:
    // One wheel notch (120 units) zooms by this factor.
    static constexpr double kZoomPerNotch = 1.5;

    MiniMapControl(ViewerMiniMap &map, QWidget *parent = nullptr);

    // Renders the re-centre button's glyph into the shared symbol cache; call it off the GUI
    // thread before a control is made, so making one parses nothing there. Any thread.
    static void prepareIcons();

    // Where the map's square is, in the parent's coordinates, and its scale; none: no map.
    void place(const std::optional<QRectF> &square, double scale);
    // Shows the re-centre button when the map was moved off the plain follow view.
    void refresh();

    QToolButton *recentreButton() const { return m_recentre; }

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QPointF mapPoint(QPointF widgetPoint) const { return widgetPoint / m_scale; }

    ViewerMiniMap &m_map;
    QToolButton *m_recentre = nullptr;
    double m_scale = 1;
    std::optional<QPointF> m_dragFrom; // the pointer's last place while a drag runs
};
