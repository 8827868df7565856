#pragma once

#include <QFont>
#include <QString>

class QPaintDevice;

// The fonts burned into overlays and exports. Inter stands in for the system user-interface font
// (and for "AvenirNext-Bold"), JetBrains Mono for the system monospaced font; both are loaded by
// file from the Debian packages so drawings look the same on every machine. When a file is
// missing the family falls back to the desktop's general or fixed font, and drawing goes on.
//
// Sizes are in drawing units: one unit is one pixel of the target device, whatever its DPI
// (a font of 24 units has an em of 24 device pixels, as on the platform the layouts were made for).
// Every program calls `load` once at start, on the GUI thread, so the files are read before
// anything draws (a paint or a worker never waits on them). It may be called from any thread once
// a QGuiApplication exists; everything else is thread-safe after it, and loads the files itself
// only in a program that skipped `load`.
class Fonts
{
  public:
    enum class Family { system, monospaced, avenirNextBold };

    // Loads the font files once (later calls return at once). Returns whether both families
    // came from their files.
    static bool load();
    // Whether the family came from its file (false: a desktop fallback is used).
    static bool isLoaded(Family family);

    // The family names to hand to QFont.
    static QString systemFamily();
    static QString monospacedFamily();
    // The family for a font name as drawings spell it (".AppleSystemUIFont", "AvenirNext-Bold",
    // "monospaced"); unknown names map to the system family.
    static Family familyForName(const QString &name);

    // A font of `size` units and `weight`, sized for `device` (null: a 72-dpi device, where a
    // point is a pixel). "AvenirNext-Bold" is always bold.
    static QFont font(Family family, qreal size, QFont::Weight weight = QFont::Normal,
                      const QPaintDevice *device = nullptr);
    static QFont system(qreal size, QFont::Weight weight = QFont::Normal,
                        const QPaintDevice *device = nullptr)
    {
        return font(Family::system, size, weight, device);
    }
    static QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal,
                            const QPaintDevice *device = nullptr)
    {
        return font(Family::monospaced, size, weight, device);
    }
    // Re-sizes `font` to `size` units on `device`.
    static void setSize(QFont &font, qreal size, const QPaintDevice *device);

    // The directories searched for the font files (tests may replace them before the first load).
    static void setSearchDirectories(const QStringList &directories);
};
