#pragma once

#include "model/ExportConfiguration.h"
#include "viewer/ExportError.h"
#include "viewer/export/EventExportInputs.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class EventExport;
class Scheduler;

// The exports of one open event, one at a time. Each export runs in an EventExport of its own,
// so its progress, status and outcome reach only the handlers it was started with; an export
// asked for while an earlier one still runs or winds down after a cancel waits and starts as
// soon as that one has ended (two never write at once). Access to the event folder is opened
// when an export starts and closed two seconds after it ends.
//
// GUI thread only. The handlers are called on the GUI thread, never from inside start() or
// cancel(); `finished` exactly once per export (none: the file is complete). Destroying the
// queue cancels the running export without waiting for its worker (which removes its partial
// file on its own) and drops the waiting ones without calling their handlers.
class ExportRunQueue : public QObject
{
    Q_OBJECT

  public:
    struct Handlers {
        std::function<void(double)> progress;
        std::function<void(const QString &)> status;
        // Called just before `finished` of a completed export that has something to tell
        // (EventExport::report(): clips that could not be read, odd camera files, missing frames).
        std::function<void(const QString &)> report;
        std::function<void(const std::optional<ExportError> &)> finished;
    };

    ExportRunQueue(Scheduler &scheduler, QObject *parent = nullptr);
    ~ExportRunQueue() override;

    // Queues one export; answers its number (never 0).
    uint64_t start(EventExportInputs inputs, ExportConfiguration config, QString outputPath,
                   Handlers handlers);
    // Stops that export: a running one ends with a cancelled error once its worker notices; a
    // waiting one ends with it without ever starting. Unknown or ended numbers are ignored.
    void cancel(uint64_t number);

    // An export runs, winds down or waits.
    bool isBusy() const { return m_running != nullptr || !m_waiting.empty(); }
    // The number of the export that runs now, 0 when none.
    uint64_t runningNumber() const;

  private:
    struct Run;
    void launchNext();
    void onFinished(Run *run, const std::optional<ExportError> &outcome);
    void releaseFolderLater(const QString &folder);

    Scheduler &m_scheduler;
    uint64_t m_nextNumber = 1;
    std::unique_ptr<Run> m_running;
    std::deque<std::unique_ptr<Run>> m_waiting;
    struct PendingRelease {
        uint64_t task;
        QString folder;
    };
    std::deque<PendingRelease> m_releases; // folder accesses to close, oldest first
};
