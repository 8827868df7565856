#pragma once

#include "ui/audio/AudioPanelServices.h"

#include <QPointer>
#include <QWidget>

class AudioEngine;
class ViewerViewModel;

// The panel's services in the viewer window: file panels on QFileDialog, previews as sources of
// the window's audio engine, and recording, import, loudness and the song's placement through
// the event's audio files (ViewerViewModel::audioFiles()), which report through the model's
// observable audio state.
class ViewerAudioPanelServices : public AudioPanelServices
{
  public:
    ViewerAudioPanelServices(ViewerViewModel &model, AudioEngine *engine, QWidget *dialogParent);
    ~ViewerAudioPanelServices() override;

    std::optional<QString> chooseAudioFile(const QString &title) override;
    QStringList chooseAudioFiles(const QString &title) override;
    void chooseMusicFile(const QString &file) override;
    void requestVoiceRecording() override;
    void stopRecording() override;
    void importVoiceOver(const QString &file) override;
    void importSoundEffects(const QStringList &files, double at) override;
    void normalizeVoiceSegment(const AudioSegment &segment, double targetDBFS) override;
    void normalizeAllVoiceSegments(double targetDBFS) override;
    std::optional<std::pair<double, double>> segmentLevel(const AudioSegment &segment) const override;
    std::optional<QString> musicRangeLabel() const override;
    void openMicrophonePrivacySettings() override;
    void watchLevels(QObject *context, std::function<void()> changed) override;
    int startPreview(const QString &path, double volume) override;
    void stopPreview(int preview) override;

  private:
    ViewerViewModel &m_model;
    AudioEngine *m_engine;
    QPointer<QWidget> m_parent;
    QList<int> m_previews;
};
