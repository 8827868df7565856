/*
 * Works out how the viewer column splits its height between the picture and the audio panel.
 */
#include "ui/viewer/ViewerColumnLayout.h"

#include <algorithm>

namespace viewercolumn
{

int pictureFloor(int windowHeight, int cameraRowMinimum)
{
    // A third, rounded up: a 700-high window gives (700 + 2) / 3 = 234. A negative height counts
    // as 0.
    return std::max((std::max(windowHeight, 0) + 2) / 3, cameraRowMinimum);
}

int audioPanelMaxHeight(int columnHeight, int otherRows, int pictureFloor)
{
    return std::max(columnHeight - otherRows - pictureFloor, 0);
}

} // namespace viewercolumn
