/*
 * Runs queued exports one at a time. start() appends a Run to m_waiting and posts launchNext(),
 * which moves the oldest run into m_running, opens folder access, creates an EventExport child and
 * routes its signals to that run's handlers. onFinished() clears m_running, schedules the folder
 * release, calls report and then finished, and launches the next run. m_releases keeps the pending
 * releases so the destructor can cancel their timers and stop access at once.
 */
#include "viewer/export/ExportRunQueue.h"

#include "platform/FolderAccess.h"
#include "platform/GuardedCall.h"
#include "platform/Scheduler.h"
#include "viewer/export/EventExport.h"

struct ExportRunQueue::Run {
    uint64_t number = 0;
    EventExportInputs inputs;
    ExportConfiguration config;
    QString outputPath;
    Handlers handlers;
    EventExport *job = nullptr; // a child of the queue while it runs
    bool folderOpened = false;
};

ExportRunQueue::ExportRunQueue(Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler)
{
}

ExportRunQueue::~ExportRunQueue()
{
    // Waiting runs are dropped first, and their finished handlers are never called.
    m_waiting.clear();
    if (m_running) {
        // The export's destructor cancels its worker and returns; nothing the worker posts arrives.
        const bool opened = m_running->folderOpened;
        const QString folder = m_running->inputs.folder;
        delete m_running->job;
        m_running.reset();
        if (opened)
            FolderAccess::stop(folder);
    }
    for (const PendingRelease &release : m_releases) {
        m_scheduler.cancel(release.task);
        FolderAccess::stop(release.folder);
    }
}

uint64_t ExportRunQueue::start(EventExportInputs inputs, ExportConfiguration config, QString outputPath,
                               Handlers handlers)
{
    auto run = std::make_unique<Run>();
    // m_nextNumber starts at 1, so 0 stays free to mean none in runningNumber().
    run->number = m_nextNumber++;
    run->inputs = std::move(inputs);
    run->config = std::move(config);
    run->outputPath = std::move(outputPath);
    run->handlers = std::move(handlers);
    const uint64_t number = run->number;
    m_waiting.push_back(std::move(run));
    // Started from the event loop, so no handler runs inside the caller's start().
    guarded::post(this, [this]() { launchNext(); });
    return number;
}

uint64_t ExportRunQueue::runningNumber() const
{
    return m_running ? m_running->number : 0;
}

void ExportRunQueue::cancel(uint64_t number)
{
    if (m_running && m_running->number == number) {
        m_running->job->cancel();
        return;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->number != number)
            continue;
        // Moved into a shared_ptr so the posted lambda can own the run after it leaves m_waiting.
        std::shared_ptr<Run> dropped(std::move(*it));
        m_waiting.erase(it);
        guarded::post(this, [dropped]() {
            if (dropped->handlers.finished)
                dropped->handlers.finished(ExportError::cancelled());
        });
        return;
    }
}

void ExportRunQueue::launchNext()
{
    if (m_running || m_waiting.empty())
        return;
    m_running = std::move(m_waiting.front());
    m_waiting.pop_front();
    Run *run = m_running.get();
    run->folderOpened = FolderAccess::start(run->inputs.folder);
    run->job = new EventExport(this);
    EventExport *job = run->job;
    connect(job, &EventExport::progressChanged, this, [run](double p) {
        if (run->handlers.progress)
            run->handlers.progress(p);
    });
    connect(job, &EventExport::statusChanged, this, [run](const QString &s) {
        if (run->handlers.status)
            run->handlers.status(s);
    });
    connect(job, &EventExport::finished, this,
            [this, run](const std::optional<ExportError> &outcome) { onFinished(run, outcome); });
    // A failed start is reported through a post, so onFinished never runs inside launchNext
    // itself.
    if (!job->start(run->inputs, run->config, run->outputPath))
        guarded::post(this, [this, run]() {
            onFinished(run, ExportError::exportFailed(QStringLiteral("The export could not start.")));
        });
}

void ExportRunQueue::onFinished(Run *run, const std::optional<ExportError> &outcome)
{
    // Only the current run can end. A finish for any other Run pointer is ignored, so finished is
    // called once per export.
    if (!m_running || m_running.get() != run)
        return;
    std::unique_ptr<Run> ended = std::move(m_running);
    if (ended->folderOpened)
        releaseFolderLater(ended->inputs.folder);
    // The export object is inside its own signal here: it goes on the next turn of the loop.
    ended->job->deleteLater();
    const QString report = outcome ? QString() : ended->job->report();
    // The handlers are copied because the Run is destroyed before they are called. A handler may
    // then start or cancel exports while m_running is already empty.
    const Handlers handlers = ended->handlers;
    ended.reset();
    if (!report.isEmpty() && handlers.report)
        handlers.report(report);
    if (handlers.finished)
        handlers.finished(outcome);
    launchNext();
}

void ExportRunQueue::releaseFolderLater(const QString &folder)
{
    // Every release waits the same 2.0 seconds, so the entry popped is taken to be the oldest one.
    const uint64_t task = m_scheduler.schedule(2.0, [this, folder]() {
        FolderAccess::stop(folder);
        if (!m_releases.empty())
            m_releases.pop_front();
    });
    m_releases.push_back({task, folder});
}
