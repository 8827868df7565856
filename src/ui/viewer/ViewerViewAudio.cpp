// The viewer's audio mix panel: shown in the camera strip's place while its flag is set.
#include "ui/viewer/ViewerView.h"

#include "ui/audio/AudioMixPanelView.h"
#include "ui/audio/AudioPanelServices.h"
#include "ui/viewer/CameraStripView.h"

#include <QVBoxLayout>

void ViewerView::setAudioPanelServices(std::unique_ptr<AudioPanelServices> services)
{
    // A panel made with the old services goes with them.
    delete m_audioPanel;
    m_audioPanel = nullptr;
    m_audioServices = std::move(services);
    refreshAudioPanel();
}

void ViewerView::setShowAudioPanel(bool show)
{
    showAudioPanel = show;
    refresh();
}

void ViewerView::refreshAudioPanel()
{
    if (!showAudioPanel || !m_audioServices) {
        if (m_audioPanel)
            m_audioPanel->hide();
        return;
    }
    if (!m_audioPanel) {
        QPointer<ViewerView> self(this);
        m_audioPanel = new AudioMixPanelView(
            *m_viewModel, *m_audioServices,
            [self](bool shown) {
                if (self && self->showAudioPanel != shown)
                    self->setShowAudioPanel(shown);
            },
            eventStartDate(), this);
        m_audioPanel->setAutoFillBackground(true);
        auto *column = static_cast<QVBoxLayout *>(layout());
        column->insertWidget(column->indexOf(m_strip), m_audioPanel);
    }
    m_audioPanel->show();
}
