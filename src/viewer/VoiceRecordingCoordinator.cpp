#include "viewer/VoiceRecordingCoordinator.h"

#include "platform/GuardedCall.h"

VoiceRecordingCoordinator::VoiceRecordingCoordinator(QObject *owner, IVoiceRecordingTarget *target,
                                                     QObject *parent)
    : QObject(parent), m_owner(owner), m_target(target)
{
    // Bound here, on the main thread: the guard and the dispatcher are taken where the
    // coordinator lives, so a recorder thread never touches the coordinator itself.
    m_completion = guarded::bind<QString, std::optional<QString>>(
        this, std::function<void(QString, std::optional<QString>)>(
                  [this](QString file, std::optional<QString> error) {
                      // The owner is checked on the main thread, where it is destroyed.
                      if (!m_owner || !m_target)
                          return;
                      m_target->finishVoiceRecording(file, error);
                  }));
}

void VoiceRecordingCoordinator::didFinishRecording(const QString &file, const std::optional<QString> &error)
{
    m_completion(file, error);
}
