#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class AudioPanelServices;
class AudioSegmentRow;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class VUMeterView;
class ViewerViewModel;

// The viewer's audio mix panel: the music box (song, volume, mute, range, ducking), the level
// meter column and the voice-over box in one row, then the sound-effect header and list. It keeps
// no state of its own: it reads the view model and calls it (or the services for panels,
// recording, import and loudness), and follows the model's change signals. `presented` is the
// viewer's flag for the panel; the panel only ever writes true into it. GUI thread only.
class AudioMixPanelView : public QWidget
{
    Q_OBJECT
  public:
    AudioMixPanelView(ViewerViewModel &model, AudioPanelServices &services,
                      std::function<void(bool)> presented, QWidget *parent = nullptr);

    // Re-reads everything from the model (the panel does it on every change).
    void refresh();
    void refreshMeter();

    // The controls, for tests and the window's shots.
    QPushButton *songButton() const { return m_songButton; }
    // Hides the panel (the viewer shows the camera strip again).
    QToolButton *closeButton() const { return m_close; }
    QToolButton *removeSongButton() const { return m_removeSong; }
    QLabel *musicVolumeText() const { return m_musicVolume; }
    QToolButton *musicMuteButton() const { return m_musicMute; }
    QLabel *musicPlaceholder() const { return m_musicPlaceholder; }
    QLabel *rangeText() const { return m_range; }
    QCheckBox *duckCheckBox() const { return m_duck; }
    QToolButton *clearKeyframesButton() const { return m_clearKeyframes; }
    QWidget *duckSettings() const { return m_duckSettings; }
    QLabel *duckText() const { return m_duckText; }
    QLabel *fadeText() const { return m_fadeText; }
    QSlider *duckSlider() const { return m_duckSlider; }
    QSlider *fadeSlider() const { return m_fadeSlider; }
    VUMeterView *meter() const { return m_meter; }
    QLabel *meterText() const { return m_meterText; }
    QPushButton *recordButton() const { return m_record; }
    QPushButton *importVoiceButton() const { return m_importVoice; }
    QPushButton *normalizeAllButton() const { return m_normAll; }
    QToolButton *voiceMuteButton() const { return m_voiceMute; }
    QLabel *voicePlaceholder() const { return m_voicePlaceholder; }
    QLabel *normalizeErrorText() const { return m_normalizeError; }
    QLabel *importVoiceErrorText() const { return m_importVoiceError; }
    QLabel *recordingErrorText() const { return m_recordingError; }
    QPushButton *privacyLink() const { return m_privacy; }
    QPushButton *importSfxButton() const { return m_importSfx; }
    QLabel *sfxVolumeText() const { return m_sfxVolume; }
    QToolButton *sfxMuteButton() const { return m_sfxMute; }
    QLabel *importSfxErrorText() const { return m_importSfxError; }
    // Why the event's audio is not heard in full (no output device, clips the mixer cannot hold).
    QLabel *playbackErrorText() const { return m_playbackError; }
    QScrollArea *voiceList() const { return m_voiceScroll; }
    QScrollArea *sfxList() const { return m_sfxScroll; }
    QList<AudioSegmentRow *> voiceRows() const;
    QList<AudioSegmentRow *> sfxRows() const;

    void chooseSong();
    void chooseVoiceOverFile();
    void chooseSoundEffectFiles();
    void toggleRecording();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QWidget *buildMusicBox();
    QWidget *buildMeterColumn();
    QWidget *buildVoiceBox();
    QWidget *buildSfxHeader();
    QScrollArea *buildGrid(QWidget *&content, QGridLayout *&grid);
    void refreshMusic();
    void refreshVoice();
    void refreshSfx();
    void syncRows(bool sfx);
    void layoutGrid(bool sfx);

    ViewerViewModel &m_model;
    AudioPanelServices &m_services;
    std::function<void(bool)> m_presented;
    QToolButton *m_close = nullptr;
    bool m_refreshing = false;

    QPushButton *m_songButton = nullptr;
    QToolButton *m_removeSong = nullptr;
    QLabel *m_musicVolume = nullptr;
    QToolButton *m_musicMute = nullptr;
    QLabel *m_musicPlaceholder = nullptr;
    QLabel *m_range = nullptr;
    QWidget *m_duckLine = nullptr;
    QCheckBox *m_duck = nullptr;
    QToolButton *m_clearKeyframes = nullptr;
    QWidget *m_duckSettings = nullptr;
    QLabel *m_duckText = nullptr;
    QLabel *m_fadeText = nullptr;
    QSlider *m_duckSlider = nullptr;
    QSlider *m_fadeSlider = nullptr;
    VUMeterView *m_meter = nullptr;
    QLabel *m_meterText = nullptr;
    QPushButton *m_record = nullptr;
    QPushButton *m_importVoice = nullptr;
    QPushButton *m_normAll = nullptr;
    QToolButton *m_voiceMute = nullptr;
    QLabel *m_voicePlaceholder = nullptr;
    QLabel *m_normalizeError = nullptr;
    QLabel *m_importVoiceError = nullptr;
    QWidget *m_recordingErrorLine = nullptr;
    QLabel *m_recordingError = nullptr;
    QPushButton *m_privacy = nullptr;
    QPushButton *m_importSfx = nullptr;
    QLabel *m_sfxVolume = nullptr;
    QToolButton *m_sfxMute = nullptr;
    QLabel *m_importSfxError = nullptr;
    QLabel *m_playbackError = nullptr;
    QScrollArea *m_voiceScroll = nullptr;
    QWidget *m_voiceContent = nullptr;
    QGridLayout *m_voiceGrid = nullptr;
    QScrollArea *m_sfxScroll = nullptr;
    QWidget *m_sfxContent = nullptr;
    QGridLayout *m_sfxGrid = nullptr;
    QWidget *m_sfxRowMargin = nullptr;
    QHash<QUuid, AudioSegmentRow *> m_voiceRows, m_sfxRows;
    QList<QUuid> m_voiceOrder, m_sfxOrder;
    static constexpr int kMinimumRowWidth = 175;
    int m_voiceColumnWidth = kMinimumRowWidth, m_sfxColumnWidth = kMinimumRowWidth; // as laid out
};
