#pragma once

// How the viewer's column shares its height while the audio mix panel is shown: the camera row
// (the picture) keeps at least a third of the window's height, and the panel takes what the
// other rows leave, scrolling its contents when that is less than it needs. Pure.
namespace viewercolumn
{

// The least height of the camera row in a window `windowHeight` points high: a third of it, and
// never less than the row's own minimum.
int pictureFloor(int windowHeight, int cameraRowMinimum);

// The most the audio panel may take in a column `columnHeight` points high whose other rows
// (timeline, control bar, the spacing between rows and the margins) take `otherRows` points,
// so that the camera row keeps `pictureFloor`. Never negative.
int audioPanelMaxHeight(int columnHeight, int otherRows, int pictureFloor);

} // namespace viewercolumn
