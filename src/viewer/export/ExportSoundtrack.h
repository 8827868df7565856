#pragma once

#include "model/AudioMixSettings.h"
#include "viewer/export/ExportSlice.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The soundtrack of an event export, rendered offline and sample-exact: the event's audio lanes
// (music, voice-overs, sound effects) as SoundtrackMix describes them for the viewer, placed on
// the output through the slices (each output second shows one timeline second of the slice it
// lies in, so speed segments, replays and removed footage sound as the viewer plays them), plus
// the cameras' own sound of each slice, sped up or slowed with its slice (silent outside the
// mixer's 0.5x-2x). 48 kHz stereo float, not limited.
//
// Reads and decodes files: a worker thread only. Output frames are rendered in order, each call
// continuing where the last ended. A lane file that cannot be read (or is cut short: it holds
// well less than it states, which every reader of it refuses) stays silent and is named in
// unreadable().
class ExportSoundtrack
{
  public:
    static constexpr int kRate = 48000;

    struct Settings {
        AudioMixSettings lanes;     // the mix as the viewer plays it (mute switches applied)
        double musicLeadIn = -1;    // silence skipped at the head of the music; < 0: measured here
        QString folder;             // the event folder (relative clip paths)
        double timelineSeconds = 0; // the length of the whole edit timeline
        std::vector<ExportSlice> slices;
        bool cameraSound = true;
        const std::atomic<bool> *cancel = nullptr;
    };

    explicit ExportSoundtrack(Settings settings);
    ~ExportSoundtrack();
    ExportSoundtrack(const ExportSoundtrack &) = delete;
    ExportSoundtrack &operator=(const ExportSoundtrack &) = delete;

    // The next `frames` output frames into out (interleaved stereo, overwritten).
    void render(float *out, int frames);
    int64_t position() const { return m_position; }
    double musicLeadIn() const { return m_leadIn; }
    // Packets decoded so far, of every file (the music's lead-in measure included): the work
    // done. Each file is decoded only over the span the output uses.
    int64_t packetsDecoded() const;
    // File names of lane clips (and the music) that could not be read, once each.
    QStringList unreadable() const { return m_unreadable; }

    // Edit-timeline seconds at an output time, by the slices (before the first slice and past
    // the last one the nearest slice's pace continues).
    static double timelineAt(const std::vector<ExportSlice> &slices, double outputSeconds);

  private:
    struct Source;
    void renderPiece(float *out, int64_t from, int frames, double timelineAtFrom);
    void renderSource(Source &s, float *out, int64_t from, int frames, double timelineAtFrom);
    bool ensureOpen(Source &s);
    void release(Source &s);
    double gainAt(const Source &s, double timeline) const;

    Settings m_settings;
    double m_leadIn = 0;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<int64_t> m_pieceStarts; // first output frame of each slice
    int64_t m_position = 0;
    std::vector<float> m_scratch;
    QStringList m_unreadable;
    int64_t m_packetsDecoded = 0; // of decoders already closed
};
