#pragma once

#include "viewer/EngineAudioLanes.h"

class ViewerViewModel;

// The viewer model as the audio lanes read it. The lanes are made before the model (the model
// takes them at construction), so the model is set afterwards; until then everything reads as
// a fresh event with no music and no segments.
class ViewerAudioLaneHost : public AudioLaneHost
{
  public:
    void setModel(ViewerViewModel *model) { m_model = model; }
    // Sets the model and makes the lanes' segment sources, which the model's construction asked
    // for before the lanes could read its segments.
    void attach(ViewerViewModel &model, IAudioLanes &lanes);

    const AudioMixSettings &audioSettings() const override;
    QString folder() const override;
    double playheadSeconds() const override;
    double timelineSeconds() const override;
    bool musicMuted() const override;
    bool voiceMuted() const override;
    bool sfxMuted() const override;
    double musicLeadIn() const override;
    double timelineRate() const override;
    bool isRecording() const override;
    void publishVUMeter(float level, float peak) const override;
    void publishLaneMessage(const QString &message) const override;

  private:
    ViewerViewModel *m_model = nullptr; // its meter is written back
    AudioMixSettings m_empty;
};
