/*
 * Holds the one constant table of the six cameras and answers lookups into it: by enum value
 * through direct indexing, by label or file name through an exact linear search, and by a place
 * column such as the strip or a mosaic. A compile-time check keeps row i describing Camera(i),
 * which direct indexing relies on. Colours come from calling each row's colour function, and
 * unknown labels fall back to gray.
 */
#include "model/CameraTable.h"

#include "platform/drawing/SystemColors.h"

#include <algorithm>
#include <map>

namespace cameratable
{
namespace
{
// clang-format off
constexpr std::array<CameraRow, kCameraCount> kRows = {{
    // camera                 label             file name         initials short label  strip grid four focus colour
    {Camera::front,         "Front",          "front",          "F",  "Front",     2, 1,  0, -1, systemcolors::blue},
    {Camera::rear,          "Rear",           "back",           "R",  "Rear",      3, 4,  1,  2, systemcolors::purple},
    {Camera::leftRepeater,  "Left Repeater",  "left_repeater",  "LR", "L. Rep.",   0, 3,  2,  1, systemcolors::green},
    {Camera::rightRepeater, "Right Repeater", "right_repeater", "RR", "R. Rep.",   5, 5,  3,  3, systemcolors::orange},
    {Camera::leftPillar,    "Left Pillar",    "left_pillar",    "LP", "L. Pillar", 1, 0, -1,  0, systemcolors::yellow},
    {Camera::rightPillar,   "Right Pillar",   "right_pillar",   "RP", "R. Pillar", 4, 2, -1,  4, systemcolors::pink},
}};
// clang-format on

constexpr bool rowsFollowTheEnum()
{
    // Runs at compile time, so reordering the rows or the enum without the other fails the build
    // instead of making row() return the wrong camera.
    for (int i = 0; i < kCameraCount; ++i)
        if (kRows[size_t(i)].camera != Camera(i))
            return false;
    return true;
}
static_assert(rowsFollowTheEnum(), "row(camera) indexes the table by the enum's value");

// Field is a pointer to one of the row's text members; the match is exact and case-sensitive on
// its Latin-1 text, and the first matching row wins.
template <typename Field> std::optional<Camera> findBy(QStringView text, Field field)
{
    for (const CameraRow &r : kRows)
        if (text == QLatin1String(r.*field))
            return r.camera;
    return std::nullopt;
}
} // namespace
} // namespace cameratable

const std::array<CameraRow, kCameraCount> &CameraTable::rows()
{
    return cameratable::kRows;
}

const CameraRow &CameraTable::row(Camera camera)
{
    // The camera must be one of the six enum values, since nothing here checks the index.
    return cameratable::kRows[size_t(camera)];
}

QString CameraTable::label(Camera camera)
{
    return QString::fromLatin1(row(camera).label);
}

std::optional<Camera> CameraTable::fromLabel(QStringView label)
{
    return cameratable::findBy(label, &CameraRow::label);
}

std::optional<Camera> CameraTable::fromFileName(QStringView fileName)
{
    return cameratable::findBy(fileName, &CameraRow::fileName);
}

QStringList CameraTable::labelsBy(int CameraRow::*place)
{
    // The map orders labels by place. For stripPlace this gives Left Repeater, Left Pillar, Front,
    // Rear, Right Pillar, Right Repeater. Rows with -1 are skipped, so fourGridPlace yields only
    // four labels.
    std::map<int, QString> byPlace;
    for (const CameraRow &r : cameratable::kRows)
        if (r.*place >= 0)
            byPlace.emplace(r.*place, QString::fromLatin1(r.label));
    QStringList labels;
    for (const auto &entry : byPlace)
        labels << entry.second;
    return labels;
}

std::optional<Camera> CameraTable::atPlace(int CameraRow::*place, int index)
{
    // Keeps -1, the "no place" value, from matching a camera that lacks a place.
    if (index < 0)
        return std::nullopt;
    for (const CameraRow &r : cameratable::kRows)
        if (r.*place == index)
            return r.camera;
    return std::nullopt;
}

QColor CameraTable::colour(QStringView label, const std::optional<QColor> &leftPillar)
{
    const std::optional<Camera> camera = fromLabel(label);
    if (!camera)
        return systemcolors::gray();
    // The override applies to the left pillar only; every other camera keeps its table colour.
    if (*camera == Camera::leftPillar && leftPillar)
        return *leftPillar;
    return row(*camera).colour();
}
