#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Which cameras an event export shows: the edit's camera per segment (the classic export), or
// several cameras side by side in one picture (a mosaic) at a chosen output size.
enum class ExportCameraMode {
    edited,     // "Edited Camera": one camera at a time, as the edit chose it
    all,        // "All Cameras": every camera of the event in a grid
    frontFocus, // "Front Focus": the front camera large, the others in a row below
    chosen,     // "Choose…": the cameras the user picked, in the user's order
};

// The camera choice of one export. Plain value type.
struct ExportCameras {
    ExportCameraMode mode = ExportCameraMode::edited;
    // For `chosen`: camera labels (CameraLabels::all()) in the order their tiles are placed.
    QStringList chosen{};
    // The mosaic's picture size; the edited-camera export keeps its camera's own size.
    QSize size{1920, 1080};
    bool cameraNames = true;

    bool isMosaic() const { return mode != ExportCameraMode::edited; }

    friend bool operator==(const ExportCameras &, const ExportCameras &) = default;
};

namespace exportcameras
{
// The output sizes a mosaic is offered at, smallest first; 1920×1080 is the default.
const std::vector<QSize> &offeredSizes();

// The command-line form: "edited", "all", "front-focus" or labels joined by commas
// ("Front,Left Repeater"; a label's case and its camera name, e.g. "left_repeater", also
// read). nullopt for anything else (an unknown or repeated camera, an empty list).
std::optional<ExportCameraMode> modeFromArgument(const QString &argument, QStringList *chosen);
} // namespace exportcameras
