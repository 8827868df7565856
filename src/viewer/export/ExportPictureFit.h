#pragma once

#include <QRect>
#include <QSize>

#include <vector>

// How the edited-camera export places cameras of different sizes in its one picture size (newer
// cars record the front camera larger than the others, and a camera may differ in shape too).
// The file takes the largest camera picture of the edit, so the detail of the best camera is kept
// and no camera is made smaller than it was recorded; every other camera is scaled to fit it,
// keeping its own proportions, centred, with black bars where the shapes differ. Pure functions,
// safe on any thread.
namespace ExportPictureFit
{
// The output picture size for upright pictures of these sizes: the one of most pixels (the
// earliest of equals); empty when none is known. Empty sizes are passed over.
QSize outputSize(const std::vector<QSize> &pictures);
// Where an upright picture of `picture` lands in an output of `output`: as large as fits,
// centred, in its own proportions. A picture that differs from the output's shape by no more
// than rounding fills it whole (no bar of one pixel); an empty size also fills it.
QRect fittedRect(QSize picture, QSize output);
} // namespace ExportPictureFit
