#pragma once

// The application's palette set to a desktop palette (sample::desktopPalette) while the scope
// lasts, as the desktop hands it to the program: every window, and the symbols drawn from the
// application's palette, follow it. Back to the platform's own at the end.

#include "sample/DesktopPalettes.h"

#include <QApplication>
#include <QPalette>

namespace desktop_palette
{

struct Scope {
    explicit Scope(sample::DesktopPalette which) { QApplication::setPalette(sample::desktopPalette(which)); }
    ~Scope() { QApplication::setPalette(QPalette()); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

inline const char *nameOf(sample::DesktopPalette palette)
{
    return palette == sample::DesktopPalette::light ? "light" : "dark";
}

} // namespace desktop_palette
