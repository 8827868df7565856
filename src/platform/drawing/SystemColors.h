#pragma once

#include <QColor>
#include <QStringView>

#include <optional>

// The one fixed table of named system colours the screens and overlays use, the same on every
// desktop (burned-in overlays must look alike everywhere, so nothing follows the desktop palette).
// Values are sRGB, tuned for the dark surfaces they sit on.
namespace systemcolors
{

QColor red();       // "systemRed"
QColor orange();    // "systemOrange"
QColor yellow();    // "systemYellow"
QColor green();     // "systemGreen"
QColor teal();      // "systemTeal"
QColor blue();      // "systemBlue"
QColor purple();    // "systemPurple"
QColor pink();      // "systemPink"
QColor gray();      // "systemGray"
QColor secondary(); // "secondaryLabel": text of lesser weight on dark backgrounds
QColor tertiary();  // "tertiaryLabel"
QColor cyan();      // "systemCyan"
QColor mint();      // "systemMint"

// The colour of one of the names above, or nothing for any other name.
std::optional<QColor> named(QStringView name);

} // namespace systemcolors
