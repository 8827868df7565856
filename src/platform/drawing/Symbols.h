#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// The one table from each symbol name the screens and overlays use ("pedal.brake", "trash",
// "play.fill", …) to a picture: either an icon of the installed Breeze theme, looked up by its
// freedesktop name, or one of this project's own SVG drawings in the Qt resources (the telemetry
// glyphs and the logo).
//
// Glyphs are rendered black on transparent, like the platform symbols they stand for, and
// tinted by source-atop: the glyph keeps its own coverage as alpha and its colour becomes
// tint × tint alpha + black × (1 − tint alpha). A tint with alpha below 1 therefore gives a darker,
// still opaque glyph, not a translucent one.
//
// Thread-safety: every function may be called from any thread once a QGuiApplication exists
// (image rendering only; icon() needs the GUI thread). glyph() and tinted() read and parse the
// SVG file on every call; screens and overlays that draw again and again use cachedTinted(),
// which renders each name, size, weight, colour and scale once. Where a theme icon's file lies is
// looked up once per name.
class Symbols
{
  public:
    Symbols() = delete;

    enum class Weight { regular, bold };

    struct Entry {
        QString symbolName; // the name the screens use
        QString themeIcon;  // freedesktop icon name of the Breeze theme, or empty
        QString resource;   // path of our own artwork in the resources, or empty
    };

    // Every entry, in a fixed order; symbol names are unique.
    static const std::vector<Entry> &table();
    static std::optional<Entry> lookup(QStringView symbolName);

    // Folders searched for the theme's icons, in order: every XDG data folder's "icons/breeze".
    // Tests may replace them; an empty list restores the default.
    static void setThemeSearchPaths(const QStringList &folders);
    static QStringList themeSearchPaths();
    // The SVG file of a theme icon, or an empty string when the theme lacks it.
    static QString themeIconFile(const QString &iconName);

    // The glyph, black on transparent, `pointSize` tall (in device-independent pixels; the width
    // follows the artwork's aspect ratio) at `scale` device pixels per point; the image carries
    // that device pixel ratio. Bold thickens the strokes of our own artwork and is ignored for
    // theme icons. A null image when the name is unknown, the file is missing or unreadable, or
    // the size is not positive and finite.
    static QImage glyph(QStringView symbolName, double pointSize, Weight weight = Weight::regular,
                        double scale = 1.0);

    // glyph() filled with `tint` by source-atop; a null image when the glyph is.
    static QImage tinted(QStringView symbolName, double pointSize, Weight weight, const QColor &tint,
                         double scale = 1.0);

    // tinted(), rendered once per name, size, weight, colour and scale and then shared (the
    // images are never written again, so copies may be read on any thread). The cache keeps the
    // most recently used pictures up to a few megabytes.
    static QImage cachedTinted(QStringView symbolName, double pointSize, Weight weight, const QColor &tint,
                               double scale = 1.0);

    // How many SVG documents have been parsed since the program started (all threads).
    static quint64 svgParseCount();
    // Of those, the ones on the application's GUI thread.
    static quint64 guiThreadSvgParseCount();

    // Fills `image` with `tint` where it is already covered (source-atop), in place.
    static void tint(QImage &image, const QColor &tint);

    // A named picture resource at its own size × scale, untinted: "CarSilhouette" and
    // "logo_app". A null image for any other name.
    static QImage namedImage(QStringView resourceName, double scale = 1.0);

    // A QIcon of the symbol for menus and buttons (theme icon or our artwork), drawn in the
    // palette's text colour on a dark palette (PaletteIconEngine); null when unknown.
    static QIcon icon(QStringView symbolName);
};
