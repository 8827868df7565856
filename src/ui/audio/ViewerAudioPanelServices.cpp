#include "ui/audio/ViewerAudioPanelServices.h"

#include "platform/audio/AudioEngine.h"
#include "viewer/ViewerViewModel.h"

#include <QAudioDevice>
#include <QFileDialog>
#include <QFileInfo>
#include <QMediaDevices>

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
    if (m_engine)
        for (int id : std::as_const(m_previews))
            m_engine->removeSource(id);
}

std::optional<QString> ViewerAudioPanelServices::chooseAudioFile(const QString &title)
{
    const QString file = QFileDialog::getOpenFileName(m_parent, title, QString(), kAudioFilter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

QStringList ViewerAudioPanelServices::chooseAudioFiles(const QString &title)
{
    return QFileDialog::getOpenFileNames(m_parent, title, QString(), kAudioFilter);
}

void ViewerAudioPanelServices::requestVoiceRecording()
{
    if (m_model.isRecording())
        return;
    m_model.setRecordingError(std::nullopt);
    // Without an input device there is nothing to record from.
    if (QMediaDevices::defaultAudioInput().isNull())
        m_model.setRecordingError(QStringLiteral("No microphone found."));
    else
        m_model.setRecordingError(QStringLiteral("Microphone access unavailable."));
}

void ViewerAudioPanelServices::stopRecording() {}

void ViewerAudioPanelServices::importVoiceOver(const QString &)
{
    m_model.setImportVoiceError(QStringLiteral("Cannot import that file."));
}

void ViewerAudioPanelServices::importSoundEffects(const QStringList &, double)
{
    m_model.setImportSFXError(QStringLiteral("Cannot import that file."));
}

void ViewerAudioPanelServices::normalizeVoiceSegment(const AudioSegment &, double)
{
    m_model.setNormalizeError(QStringLiteral("Cannot read that audio."));
}

void ViewerAudioPanelServices::normalizeAllVoiceSegments(double)
{
    m_model.setNormalizeError(QStringLiteral("Cannot read that audio."));
}

std::optional<std::pair<double, double>> ViewerAudioPanelServices::segmentLevel(const AudioSegment &) const
{
    return std::nullopt;
}

std::optional<QString> ViewerAudioPanelServices::musicRangeLabel() const
{
    return std::nullopt;
}

void ViewerAudioPanelServices::openMicrophonePrivacySettings()
{
    // Linux has no one privacy page for the microphone; the sound settings are the desktop's own.
}

int ViewerAudioPanelServices::startPreview(const QString &path, double volume)
{
    // Only a regular file is opened (the engine's opener checks again).
    if (!m_engine || !QFileInfo(path).isFile())
        return 0;
    const int id = m_engine->addSource(path);
    if (id <= 0)
        return 0;
    m_engine->setGain(id, volume);
    m_engine->play(id, 0.0, m_engine->engineTime());
    m_previews.append(id);
    return id;
}

void ViewerAudioPanelServices::stopPreview(int preview)
{
    if (!m_engine || !m_previews.removeOne(preview))
        return;
    m_engine->removeSource(preview);
}
