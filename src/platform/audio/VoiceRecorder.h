#pragma once

#include "platform/audio/AudioCaptureBackend.h"
#include "platform/audio/ClaimedFile.h"

#include <QObject>

class QThreadPool;

#include <functional>
#include <memory>

// One microphone recording into an M4A/AAC file: opens the capture on a worker (opening a device
// can block), writes what it delivers through AudioFileWriter into a file claimed beforehand,
// and reports the outcome once, on the thread the recorder lives on (the GUI thread).
//
// Outcomes:
// - finished: stop() after the capture ran; the file is complete.
// - failed part-way (the device broke off, the disk filled): the writer is still finished, so
//   the part written so far is a readable file; `error` holds the reason.
// - failed to start (no device, device refused): the claimed file is deleted.
// - cancelled: stop() arrived while the capture was still starting; the capture is closed as
//   soon as it has opened and the claimed file is deleted.
// The recorder can be destroyed at any time: a worker still running finishes its own cleanup
// and reports to no one.
class VoiceRecorder : public QObject
{
  public:
    struct Result {
        QString path;
        QString fileName;
        bool cancelled = false;
        bool started = false; // the capture opened and the file holds what it delivered
        QString error;        // empty: success
        double duration = 0;  // seconds of the written file as read back (0 unreadable)
    };

    // `pool` (the program's general pool) outlives the recorder and its workers.
    VoiceRecorder(std::unique_ptr<AudioCaptureBackend> backend, QThreadPool &pool, QObject *parent = nullptr);
    ~VoiceRecorder() override;

    bool hasInputDevice() const;
    // The same question as a function that may be called on any thread, after the recorder is
    // gone too: asking the sound system can block, so the GUI thread hands it to a worker.
    std::function<bool()> inputDeviceCheck() const;
    // Starts recording into `file`. `done` runs once on this object's thread. False (and done
    // never runs) when a recording is already active.
    bool start(ClaimedFile file, std::function<void(Result)> done);
    // Ends the recording (or cancels one that is still starting). Returns at once.
    void stop();
    bool isActive() const;

  private:
    struct Shared;
    // Closes the capture, finishes the file (or deletes it), reads it back and reports. Worker.
    static void finishRecording(const std::shared_ptr<Shared> &shared, bool removeFile, Result result);
    std::shared_ptr<Shared> m_shared;
};
