#pragma once

#ifndef Q_MOC_RUN
#include "highlights/Compilation.h"
#include "highlights/ReelTimelineLayout.h"
#include "ui/highlights/ReelClipListLayout.h"
#endif

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class CompilationEditorController;
class QMenu;
class ReelClipFrameCache;

// The reel editor's clip list, painted as one widget from ReelClipListLayout: INTRO, the clips
// with the transition into each, OUTRO and the total. Rows hold no widgets; clicks, drags,
// tooltips and the context menu are hit-tested against the layout, and everything a row does
// goes through the controller. Per-clip presentation (thumbnails) is kept by clip id in the
// frame cache, so a rebuild after a store change keeps what was loaded.
//
// A clip is dragged by its handle only, as its id in plain text; drops land on the slot nearest
// to the pointer. GUI thread only; the controller and the cache must outlive the view.
class ReelClipListView : public QWidget
{
    Q_OBJECT

  public:
    ReelClipListView(CompilationEditorController &controller, ReelClipFrameCache &frames,
                     QWidget *parent = nullptr);

    // Takes the reel as the controller reads it now and relays out.
    void rebuild();
    const Compilation &shownReel() const { return m_reel; }
    const ReelClipListLayout &listLayout() const { return m_layout; }
    QSize sizeHint() const override;

    // The menus a click opens (tests read them); built when shown.
    QMenu *transitionMenu(ClipTransition current, const std::function<void(ClipTransition)> &choose);
    QMenu *contextMenuFor(const QUuid &clipID);
    // The thumbnail under the pointer (for the strobe card's position), in this widget.
    QRect thumbnailRect(const QUuid &clipID) const;

    // The actions behind a click at a point (what mouseReleaseEvent does): true when something
    // was hit.
    bool clickAt(QPoint point);
    bool doubleClickAt(QPoint point);
    std::optional<QString> toolTipAt(QPoint point) const;

    // The transition length a row shows (seconds) for an INTRO, OUTRO or per-clip transition
    // item: the length the reel plays, which the clips around a transition may hold below the
    // length set (the set length is kept, and named in the row's tooltip while it is cut short).
    double shownLength(ReelClipListLayout::Kind kind, int index) const;
    // The length set for that row.
    double setLength(ReelClipListLayout::Kind kind, int index) const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

  private:
    void paintEdgeRow(QPainter &painter, const QRect &rect, const QString &caption, ClipTransition transition,
                      double duration);
    void paintTransitionRow(QPainter &painter, const QRect &rect, const CompilationClip &clip, double shown);
    void paintPicker(QPainter &painter, const ReelClipListLayout::PickerParts &parts,
                     ClipTransition transition, double shown);
    void paintClipRow(QPainter &painter, const QRect &rect, const CompilationClip &clip);
    void updateHover(QPoint point);
    void startDrag(const QUuid &clipID);

    CompilationEditorController &m_controller;
    ReelClipFrameCache &m_frames;
    Compilation m_reel;
    ReelTimelineLayout m_timeline; // what the reel plays, for the transitions' shown lengths
    ReelClipListLayout m_layout;
    std::optional<QUuid> m_pressedHandle;
    QPoint m_pressPoint;
    std::optional<QUuid> m_hoverThumbnail;
    QPointer<QMenu> m_menu;
};
