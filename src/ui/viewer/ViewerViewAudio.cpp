// The viewer's audio mix panel: shown in the camera strip's place while its flag is set.
#include "ui/viewer/ViewerView.h"

#include "ui/audio/AudioMixPanelView.h"
#include "ui/audio/AudioPanelServices.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/ViewerColumnLayout.h"
#include "ui/viewer/ViewerControlBar.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Asks for the panel's whole height and scrolls it when the column gives less.
class AudioPanelScroll : public QScrollArea
{
  public:
    using QScrollArea::QScrollArea;
    // Puts the audio mix panel in a scroll area in the view's column, just before the camera
    // strip. Both are built the first time the panel is shown with services set, and hidden rather
    // than deleted otherwise. The scroll area's size hint asks for the panel's whole height plus
    // its frame, while capAudioPanelHeight caps its maximum height at what the window leaves after
    // the other rows and the picture's floor, and the rest scrolls. Replacing the services deletes
    // the panel, so the next show builds a new one on them.
    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return (widget() ? widget()->sizeHint() : QSize()) + QSize(frame, frame);
    }
};

} // namespace

void ViewerView::setAudioPanelServices(std::unique_ptr<AudioPanelServices> services)
{
    // A panel made with the old services goes with them.
    delete m_audioPanelScroll;
    // The panel is the scroll area's widget, so deleting the scroll area took it too; both
    // pointers are cleared so refreshAudioPanel builds afresh.
    m_audioPanelScroll = nullptr;
    m_audioPanel = nullptr;
    m_audioServices = std::move(services);
    refreshAudioPanel();
}

void ViewerView::setShowAudioPanel(bool show)
{
    showAudioPanel = show;
    // A whole refresh, so every part, not only the panel, follows the flag.
    refresh();
}

void ViewerView::refreshAudioPanel()
{
    if (!showAudioPanel || !m_audioServices) {
        if (m_audioPanel) {
            m_audioPanel->hide();
            m_audioPanelScroll->hide();
        }
        return;
    }
    if (!m_audioPanel) {
        // The panel reports its own shown state; the guard skips a view already gone, and the flag
        // check skips a refresh when nothing changes.
        QPointer<ViewerView> self(this);
        m_audioPanel = new AudioMixPanelView(
            *m_viewModel, *m_audioServices,
            [self](bool shown) {
                if (self && self->showAudioPanel != shown)
                    self->setShowAudioPanel(shown);
            },
            this);
        m_audioPanel->setAutoFillBackground(true);
        m_audioPanelScroll = new AudioPanelScroll(this);
        m_audioPanelScroll->setFrameShape(QFrame::NoFrame);
        m_audioPanelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_audioPanelScroll->setWidgetResizable(true);
        m_audioPanelScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_audioPanelScroll->setWidget(m_audioPanel);
        auto *column = static_cast<QVBoxLayout *>(layout());
        column->insertWidget(column->indexOf(m_strip), m_audioPanelScroll);
        // Installed once, with the panel: from then on the view's eventFilter also sees the
        // timeline's events.
        m_timeline->installEventFilter(this);
    }
    m_audioPanel->show();
    m_audioPanelScroll->show();
    // Recomputed on every show, since other rows may have opened or closed meanwhile.
    capAudioPanelHeight();
}

void ViewerView::capAudioPanelHeight()
{
    if (!m_audioPanelScroll)
        return;
    // The rows the panel shares the column with, as the layout will give them their heights.
    const auto *column = static_cast<QVBoxLayout *>(layout());
    const QMargins margins = column->contentsMargins();
    int others = margins.top() + margins.bottom();
    int rows = 0;
    for (QWidget *row : {static_cast<QWidget *>(m_cameraArea), static_cast<QWidget *>(m_timeline),
                         static_cast<QWidget *>(m_audioPanelScroll), static_cast<QWidget *>(m_strip),
                         static_cast<QWidget *>(m_controlBar)}) {
        if (!row || row->isHidden())
            continue;
        ++rows;
        // Each shown row other than the picture and the panel counts at max(minimum, hint); e.g.
        // timeline 94, strip 120, bar 40, with five rows and spacing 6: 254 + 24 = 278.
        if (row != m_cameraArea && row != m_audioPanelScroll)
            others += std::max(row->minimumHeight(), row->sizeHint().height());
    }
    others += column->spacing() * std::max(rows - 1, 0);
    const int floor = viewercolumn::pictureFloor(window()->height(), m_cameraArea->minimumHeight());
    m_audioPanelScroll->setMaximumHeight(viewercolumn::audioPanelMaxHeight(height(), others, floor));
}
