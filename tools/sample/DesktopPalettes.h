#pragma once

#include <QPalette>
#include <QString>

#include <optional>

// Two desktop palettes the screens are looked at and tested under, as a desktop would hand
// them to the program: Qt's Fusion palette (light; what a desktop without a Qt theme gives, and
// the offscreen platform's own) and KDE Plasma's Breeze Dark, whose placeholder colour is the
// scheme's inactive text. Every colour group alike but Disabled, whose texts are dimmed.
namespace sample
{
enum class DesktopPalette { light, dark };

QPalette desktopPalette(DesktopPalette which);
// "light" or "dark"; nullopt for any other name.
std::optional<DesktopPalette> desktopPaletteNamed(const QString &name);
} // namespace sample
