#pragma once

#include "model/ExportConfiguration.h"
#include "viewer/export/EventExportInputs.h"

#include <QImage>

class ViewerViewModel;

// The viewer's side of an event export: copies what the export needs of the open event on the
// GUI thread. Pair with EventExport::start (the model's exportVideoWithOverlays entry).
EventExportInputs exportInputs(ViewerViewModel &model);

// The badge picture of exports (the application's logo), or a null image when it cannot be read.
QImage loadExportBadgeImage();
