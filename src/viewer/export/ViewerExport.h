#pragma once

#include "model/ExportConfiguration.h"
#include "viewer/export/EventExportInputs.h"
#include "viewer/export/ExportDialogState.h"

#include <QImage>

class UserDefaults;
class ViewerViewModel;

// The viewer's side of an event export: copies what the export needs of the open event on the
// GUI thread. Pair with EventExport::start (the model's exportVideoWithOverlays entry).
EventExportInputs exportInputs(ViewerViewModel &model);

// The badge picture of exports (the application's logo), or a null image when it cannot be read.
// Parsed on the first call only; any thread.
QImage loadExportBadgeImage();

// What the export dialog is opened with for this event: the model's edit, range, plate tracks,
// telemetry and active LUT, the cameras with footage and those "Choose…" picked for it last, and the viewer's
// own settings ("showHUD" off when absent; the other overlay switches on when absent; "speedUnit" auto;
// "lutBypassed" off). The dialog and the command-line export both start from ExportDialogState::open() on
// these inputs.
ExportDialogState::Inputs exportDialogInputs(const ViewerViewModel &model, const UserDefaults &settings);

// The event's audio mix for an export, as the viewer plays it: the stored form of its lanes with
// the mute switches applied (a muted music lane has no file, a muted clip lane no volume).
// Absent when nothing of it makes a sound.
std::optional<AudioMixState> exportAudioMix(const ViewerViewModel &model);
