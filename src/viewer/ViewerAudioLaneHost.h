#pragma once

#include "viewer/EngineAudioLanes.h"

class ViewerViewModel;

// The viewer model as the audio lanes read it. The lanes are made before the model (the model
// takes them at construction), so the model is set afterwards; until then everything reads as
// a fresh event with no music and no segments.
class ViewerAudioLaneHost : public AudioLaneHost
{
  public:
    void setModel(const ViewerViewModel *model) { m_model = model; }

    const AudioUndoSnapshot &audioSettings() const override;
    QString folder() const override;
    double playheadSeconds() const override;
    double timelineSeconds() const override;
    bool musicMuted() const override;
    bool voiceMuted() const override;
    bool sfxMuted() const override;
    double musicLeadIn() const override;
    double videoRate() const override;

  private:
    const ViewerViewModel *m_model = nullptr;
    AudioUndoSnapshot m_empty;
};
