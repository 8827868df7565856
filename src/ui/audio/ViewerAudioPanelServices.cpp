/*
 * Serves the audio panel in the viewer. Files are chosen through QFileDialog with one shared audio
 * filter, and audio-file operations are forwarded to the model's ViewerAudioFiles. Previews play
 * as sources on the optional audio engine. Each preview id it starts stays in m_previews until
 * stopPreview or the destructor removes that source. Without an engine, every preview request
 * returns 0 and nothing is tracked.
 */
#include "ui/audio/ViewerAudioPanelServices.h"

#include "platform/audio/AudioEngine.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerViewModel.h"

#include <QFileDialog>
#include <QFileInfo>

namespace
{
const QString kAudioFilter =
    QStringLiteral("Audio (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.aiff *.aif *.caf)");
} // namespace

ViewerAudioPanelServices::ViewerAudioPanelServices(ViewerViewModel &model, AudioEngine *engine,
                                                   QWidget *dialogParent)
    : m_model(model), m_engine(engine), m_parent(dialogParent)
{
}

ViewerAudioPanelServices::~ViewerAudioPanelServices()
{
    // Removes the sources of the previews still listed. stopPreview has already taken stopped ones
    // off the list, so none is removed twice.
    if (m_engine)
        for (int id : std::as_const(m_previews))
            m_engine->removeSource(id);
}

std::optional<QString> ViewerAudioPanelServices::chooseAudioFile(const QString &title)
{
    const QString file = QFileDialog::getOpenFileName(m_parent, title, QString(), kAudioFilter);
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

QStringList ViewerAudioPanelServices::chooseAudioFiles(const QString &title)
{
    // The list is empty when the dialog is cancelled.
    return QFileDialog::getOpenFileNames(m_parent, title, QString(), kAudioFilter);
}

void ViewerAudioPanelServices::chooseMusicFile(const QString &file)
{
    m_model.audioFiles().chooseMusicFile(QUrl::fromLocalFile(file));
}

void ViewerAudioPanelServices::requestVoiceRecording()
{
    m_model.audioFiles().requestVoiceRecording();
}

void ViewerAudioPanelServices::stopRecording()
{
    m_model.audioFiles().stopRecording();
}

void ViewerAudioPanelServices::importVoiceOver(const QString &file)
{
    m_model.audioFiles().importVoiceOver(file);
}

void ViewerAudioPanelServices::importSoundEffects(const QStringList &files, double at)
{
    m_model.audioFiles().importSoundEffects(files, at);
}

void ViewerAudioPanelServices::normalizeVoiceSegment(const AudioSegment &segment, double targetDBFS)
{
    // Only the segment's id is passed on.
    m_model.audioFiles().normalizeVoiceSegment(segment.id, targetDBFS);
}

void ViewerAudioPanelServices::normalizeAllVoiceSegments(double targetDBFS)
{
    m_model.audioFiles().normalizeAllVoiceSegments(targetDBFS);
}

std::optional<std::pair<double, double>>
ViewerAudioPanelServices::segmentLevel(const AudioSegment &segment) const
{
    // Known once the segment's waveform is; the rows refresh when the lane's waveforms arrive.
    const auto level = m_model.audioFiles().segmentLevel(segment);
    // There is no level until the segment's waveform has been computed.
    if (!level)
        return std::nullopt;
    return std::make_pair(level->loudnessDB, level->peakDB);
}

std::optional<QString> ViewerAudioPanelServices::musicRangeLabel() const
{
    return m_model.audioFiles().musicRangeLabel();
}

void ViewerAudioPanelServices::openMicrophonePrivacySettings()
{
    // Linux has no one privacy page for the microphone; the sound settings are the desktop's own.
}

void ViewerAudioPanelServices::watchLevels(QObject *context, std::function<void()> changed)
{
    ViewerAudioFiles &files = m_model.audioFiles();
    // Each lambda holds its own copy of the callback. Because both connections use context as the
    // receiver, they end when context is destroyed.
    QObject::connect(&files, &ViewerAudioFiles::laneWaveformsChanged, context, [changed] { changed(); });
    QObject::connect(&files, &ViewerAudioFiles::musicWaveformChanged, context, [changed] { changed(); });
}

int ViewerAudioPanelServices::startPreview(const QString &path, double volume)
{
    // Only a regular file is opened (the engine's opener checks again).
    if (!m_engine || !QFileInfo(path).isFile())
        return 0;
    // A valid id is positive. Any other value means the engine could not take the file, and that
    // is reported as 0 like the other failures.
    const int id = m_engine->addSource(path);
    if (id <= 0)
        return 0;
    m_engine->setGain(id, volume);
    // Playback starts from position 0 at the engine's current time, so the preview sounds at once.
    m_engine->play(id, 0.0, m_engine->engineTime());
    // The id is recorded so stopPreview and the destructor can remove the source later.
    m_previews.append(id);
    return id;
}

void ViewerAudioPanelServices::stopPreview(int preview)
{
    // removeOne is false for 0, for an id started elsewhere and for one already stopped, so those
    // are ignored.
    if (!m_engine || !m_previews.removeOne(preview))
        return;
    m_engine->removeSource(preview);
}
