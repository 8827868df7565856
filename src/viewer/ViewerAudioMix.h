#pragma once

#include "model/AudioMixSettings.h"
#include "platform/Scheduler.h"

#include <QObject>

#include <functional>
#include <optional>

class IAudioLanes;

// The audio mix of the open event: its settings (AudioMixSettings), the lanes' mute switches
// and the music's lead-in, the debounced save and the audio undo steps. Every change goes
// through a setter that refuses values that are not numbers, keeps the lanes in line (at once,
// or in a task of its own after the setter returns for the rebuilds) and emits
// settingsChanged(); changes of the settings are saved half a second after the last one and
// become one undo step half a second after the last one (or at the end of a gesture).
//
// Main thread only. The lanes and the scheduler are borrowed and must outlive the mix; tasks
// still pending when the mix goes do not run.
class ViewerAudioMix : public QObject
{
    Q_OBJECT

  public:
    // What the mix reads of its event and hands to it.
    struct Host {
        IAudioLanes &lanes;
        Scheduler &scheduler;
        double saveDelay; // seconds from the last change to its save and undo step
        std::function<double()> playheadSeconds;
        std::function<bool()> isPlaying;
        // Writes the settings with the event (off this thread).
        std::function<void(const AudioMixSettings &)> save;
        // Records one undo step that gives `before` back.
        std::function<void(const AudioMixSettings &before)> recordUndo;
        // An undo replaced the voice-over or sound-effect lane: their waveforms are read again.
        std::function<void(bool voiceReplaced, bool sfxReplaced)> lanesReplaced;
    };

    explicit ViewerAudioMix(Host host, QObject *parent = nullptr);
    ~ViewerAudioMix() override;

    const AudioMixSettings &settings() const { return m_settings; }

    // --- Changes of the settings (saved, undone) ---
    // One number setting, a member listed in kAudioMixFields (another member changes nothing);
    // a NaN or an infinity is refused.
    void set(double AudioMixSettings::*field, double value);
    // Another file than the one loaded puts the music's fades, trims and offset back to 0 first:
    // they mean nothing for the new file.
    void setMusicURL(const QUrl &url);
    void setMusicAlignMode(AudioAlignMode mode);
    void setMusicDuckingEnabled(bool on);
    // Lists holding a NaN or an infinity are refused whole.
    void setMusicKeyframes(const std::vector<MusicVolumeKeyframe> &keyframes);
    void setVoiceSegments(const std::vector<AudioSegment> &segments);
    void setSfxSegments(const std::vector<AudioSegment> &segments);
    // The music lane's volume line dragged to `volume`: with ducking on, no keyframes and
    // voice-overs present, the duck depth follows so the ducked level stays where it was.
    void setMusicVolumeFromLane(double volume);
    // Every value through its setter, as a user's change; the music file and the segment lanes
    // only when they differ, so an undo of a volume change keeps the loaded music and players.
    // The settings become the state the next undo step restores.
    void apply(const AudioMixSettings &settings);
    // The stored mix of the event as it opens: its music counts as loaded (loadOpeningMusic).
    void restore(const AudioMixSettings &stored);
    // Loads the music the event opened with; only another file chosen later resets its placement.
    void loadOpeningMusic();

    // --- Neither saved nor undone ---
    bool musicMuted() const { return m_musicMuted; }
    bool voiceMuted() const { return m_voiceMuted; }
    bool sfxMuted() const { return m_sfxMuted; }
    void setMusicMuted(bool muted);
    void setVoiceMuted(bool muted);
    void setSfxMuted(bool muted);
    // The silence skipped at the head of the music file, seconds.
    double musicLeadIn() const { return m_musicLeadIn; }
    void setMusicLeadIn(double seconds);

    // --- Save and undo ---
    void saveSoon();
    // Writes a pending save now.
    void flushSave();
    // Records the change since the last step as one step, if there is one.
    void recordUndoIfChanged();
    // The current settings become the state the next undo step restores; a pending step is
    // dropped.
    void resetUndoBaseline();
    // A pointer gesture on the audio lanes: every change from begin to end becomes one undo step,
    // recorded at the end however long the gesture lasts (changes pending before it become their
    // own step). An end without a begin does nothing.
    void beginGesture();
    void endGesture();

  signals:
    void settingsChanged();

  private:
    void changed();
    void postLaneCall(void (IAudioLanes::*call)());
    void applyMusicVolume();

    Host m_host;
    AudioMixSettings m_settings;
    std::optional<AudioMixSettings> m_undoBaseline;
    bool m_musicMuted = false;
    bool m_voiceMuted = false;
    bool m_sfxMuted = false;
    double m_musicLeadIn = 0;
    std::optional<QString> m_lastLoadedMusicPath; // standardised; absent before any music
    Debouncer m_save;
    Debouncer m_undo;
    bool m_gestureOpen = false; // the debounced undo step waits for the gesture's end
};
