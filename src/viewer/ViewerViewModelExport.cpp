/*
 * Runs exports of the video with overlays through a queue that is made on the first export,
 * pausing playback before each one, and reads and writes the export camera labels in the event's
 * sidecar record. The number an export returns is the one cancelExport takes.
 */
#include "viewer/ViewerViewModel.h"

#include "model/EventSidecarStore.h"
#include "viewer/export/ViewerExport.h"

uint64_t ViewerViewModel::exportVideoWithOverlays(const QString &path, const ExportConfiguration &config,
                                                  ExportRunQueue::Handlers handlers)
{
    // Pausing through the model keeps its playing state true to its players.
    if (isPlaying())
        pause(false);
    // The queue is made once, on the model's scheduler; every later export and every cancel go to
    // the same queue.
    if (!m_exports)
        m_exports = std::make_unique<ExportRunQueue>(m_env.scheduler);
    return m_exports->start(exportInputs(*this), config, path, std::move(handlers));
}

void ViewerViewModel::cancelExport(uint64_t exportNumber)
{
    // Before any export there is no queue, and a cancel does nothing.
    if (m_exports)
        m_exports->cancel(exportNumber);
}

bool ViewerViewModel::isExportBusy() const
{
    // Without a queue nothing can be running, so the model is not busy.
    return m_exports && m_exports->isBusy();
}

std::optional<QStringList> ViewerViewModel::storedExportCameras() const
{
    const EventSidecar *record = m_env.sidecar.peek(m_folder);
    // With no record for the folder there are no stored cameras, so the result is empty.
    return record ? record->exportCameras : std::nullopt;
}

void ViewerViewModel::saveExportCameras(const QStringList &labels)
{
    m_env.sidecar.saveExportCameras(m_folder, labels);
}
