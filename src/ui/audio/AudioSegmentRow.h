#pragma once

// moc cannot parse the C++20 headers this pulls in.
#ifndef Q_MOC_RUN
#include "model/AudioSegment.h"
#endif

#include <QWidget>

class AudioPanelServices;
class QLabel;
class QPushButton;
class QToolButton;
class ViewerViewModel;

// One row of the voice-over or sound-effect list: preview button, file name, (voice-overs) the
// loudness and "Norm", delete; then the start with its earlier/later nudges. It changes the
// event only through the view model; its preview is its own and survives updates of the same
// segment. GUI thread only.
class AudioSegmentRow : public QWidget
{
    Q_OBJECT
  public:
    enum class Lane { voice, sfx };
    AudioSegmentRow(Lane lane, ViewerViewModel &model, AudioPanelServices &services,
                    QWidget *parent = nullptr);
    ~AudioSegmentRow() override;

    void setSegment(const AudioSegment &segment);
    const AudioSegment &segment() const { return m_segment; }
    bool isPreviewing() const { return m_preview != 0; }
    void togglePreview();
    // Re-reads what the row shows from the model (normalising state, level, frame rate).
    void refresh();

    QToolButton *previewButton() const { return m_play; }
    QPushButton *normButton() const { return m_norm; }
    QToolButton *earlierButton() const { return m_earlier; }
    QToolButton *laterButton() const { return m_later; }
    QToolButton *deleteButton() const { return m_delete; }
    QLabel *startLabel() const { return m_start; }
    QLabel *nameLabel() const { return m_name; }
    // The file name as the row draws it now.
    QString shownName() const;
    // The width at which the row shows everything, its whole file name included.
    int widthForWholeName() const;
    QLabel *levelLabel() const { return m_level; }

  private:
    Lane m_lane;
    ViewerViewModel &m_model;
    AudioPanelServices &m_services;
    AudioSegment m_segment;
    int m_preview = 0;
    QToolButton *m_play = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_level = nullptr;
    QPushButton *m_norm = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_earlier = nullptr;
    QLabel *m_start = nullptr;
    QToolButton *m_later = nullptr;
};
