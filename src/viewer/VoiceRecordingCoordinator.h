#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// Who closes a finished voice recording and adds it to the voice lane: the event's view model
// side of the audio lanes. Main thread only.
class IVoiceRecordingTarget
{
  public:
    virtual ~IVoiceRecordingTarget() = default;
    // The recording file is written; `error` is set when the recorder reported one (whether
    // the file is still added is the target's decision).
    virtual void finishVoiceRecording(const QString &file, const std::optional<QString> &error) = 0;
};

// The recorder's delegate: told, on any thread, that a recording file is finished, it hands the
// file and the outcome to the target on the main thread. It holds the target's owner weakly:
// a recording that finishes after its viewer (or this coordinator) is gone changes nothing and
// leaves the written file where it is. Never blocks and never runs the hand-off inline.
class VoiceRecordingCoordinator : public QObject
{
    Q_OBJECT

  public:
    // `owner` is the object whose life bounds the target's (the view model); the coordinator
    // lives on the thread it is created on (the main thread).
    VoiceRecordingCoordinator(QObject *owner, IVoiceRecordingTarget *target, QObject *parent = nullptr);

    using Completion = std::function<void(QString, std::optional<QString>)>;

    // Any thread, while the coordinator lives; returns at once.
    void didFinishRecording(const QString &file, const std::optional<QString> &error);
    // The same hand-off as a function a recorder on another thread may keep and call at any
    // time, even after the coordinator is gone (the call is then dropped on the main thread).
    Completion completion() const { return m_completion; }

  private:
    QPointer<QObject> m_owner;
    IVoiceRecordingTarget *m_target;
    Completion m_completion;
};
