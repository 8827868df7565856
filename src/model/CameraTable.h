#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

// The six cameras of a car.
enum class Camera : int { front, rear, leftRepeater, rightRepeater, leftPillar, rightPillar };
inline constexpr int kCameraCount = 6;

// Everything the program says about one camera. Labels and file names are written into sidecars,
// settings and caches and read back: they never change.
struct CameraRow {
    Camera camera;
    const char *label;      // "Front": keys every per-camera map; shown and stored as it stands
    const char *fileName;   // "front": the camera part of the car's minute file names
    const char *initials;   // "LR": the edit timeline's segment blocks
    const char *shortLabel; // "L. Rep.": the angle picker's camera buttons
    int stripPlace;         // 0…5 in the viewer's camera strip; number key place + 1 selects it
    int gridPlace;          // 0…5 in the 3 × 2 mosaic, row by row
    int fourGridPlace;      // 0…3 in the older cars' 2 × 2 mosaic; -1 for a camera they lack
    int focusRowPlace;      // 0…4 in the row under Front Focus's large picture; -1 for the front
    QColor (*colour)();     // one of systemcolors
};

// The one table of cameras, in the canonical order in which players are made and cameras are
// listed, and lookups into it. Pure; safe on any thread.
class CameraTable
{
  public:
    static const std::array<CameraRow, kCameraCount> &rows();
    static const CameraRow &row(Camera camera);
    static QString label(Camera camera);

    // Exact, case-sensitive matches; nothing for any other text.
    static std::optional<Camera> fromLabel(QStringView label);
    static std::optional<Camera> fromFileName(QStringView fileName);

    // The labels of the cameras that have a place in `place` (a place member of CameraRow), by
    // that place: labelsBy(&CameraRow::stripPlace) is the strip from left to right.
    static QStringList labelsBy(int CameraRow::*place);
    // The camera at a place; nothing when no camera stands there.
    static std::optional<Camera> atPlace(int CameraRow::*place, int index);

    // A label's colour (systemGray for anything but the six labels). Some screens show the left
    // pillar camera in a colour of their own: `leftPillar` replaces its colour when given.
    static QColor colour(QStringView label, const std::optional<QColor> &leftPillar = std::nullopt);
};
