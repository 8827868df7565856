#include "viewer/export/ViewerExport.h"

#include "viewer/ViewerViewModel.h"

EventExportInputs exportInputs(ViewerViewModel &model)
{
    EventExportInputs in;
    in.folder = model.folderURL();
    in.cameraSources = model.cameraSources();
    in.segments = model.editSegments();
    in.sourceDuration = model.sourceDuration();
    in.timelineDuration = model.duration();
    in.telemetry = model.telemetry();
    in.cachedFrameRate = model.cachedFrameRate();
    in.cachedVideoSize = model.cachedVideoSize();
    in.hasAutopilotTier = model.hasAutopilotTier();
    in.badgeImage = loadExportBadgeImage();
    return in;
}

QImage loadExportBadgeImage()
{
    // The logo artwork drawn at the badge's size class; SVG keeps it crisp at any export size.
    return QImage(QStringLiteral(":/artwork/logo.svg"));
}
