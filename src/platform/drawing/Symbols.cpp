/*
 * Maps symbol names to SVG files, either the program's own artwork in the compiled-in Artwork
 * resources or icons of the Breeze theme found on disk, and renders them as images or
 * palette-aware icons. A glyph goes lookup() → fileOf() → readSvg(), which widens strokes of own
 * artwork in the bold weight, → renderSvg(), after which theme icons are tinted black. tinted()
 * recolours a glyph and cachedTinted() keeps the results in a byte-bounded LRU. The shared state
 * is the theme paths and their per-name file cache under g_pathsMutex, the tinted cache under
 * g_tintedMutex, and relaxed atomic parse counters. ensureResources() must run before any
 * ":/artwork/" path is read.
 */
#include "platform/drawing/Symbols.h"

#include "platform/CostLruCache.h"
#include "platform/drawing/PaletteIconEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QThread>

#include <atomic>
#include <cmath>
#include <mutex>

// Qt requires Q_INIT_RESOURCE outside any namespace, which is why this function sits before the
// anonymous one.
static void initArtworkResources()
{
    // The resources live in a static library; nothing references them unless asked by name.
    Q_INIT_RESOURCE(Artwork);
}

namespace
{

// Besides building own paths, readSvg() uses this prefix to tell own artwork from theme files.
const QString kArtwork = QStringLiteral(":/artwork/");

// Strokes of our own artwork grow by this much in the bold weight.
constexpr double kBoldStrokeFactor = 1.4;

// call_once registers the resources exactly once, even when several threads ask for their first
// glyph together.
std::once_flag g_resourcesOnce;
QMutex g_pathsMutex;                  // guards g_themePaths and g_themeFiles
QStringList g_themePaths;             // empty: the default search
// Misses are kept as empty strings, so a name the theme lacks is not searched for again.
QHash<QString, QString> g_themeFiles; // icon name -> its file ("" when the theme lacks it)

// Plain tallies: relaxed order suffices because no other data is published through them.
std::atomic<quint64> g_svgParses{0};
std::atomic<quint64> g_guiThreadSvgParses{0};

// The rendered pictures of cachedTinted(); a few hundred icons of a window's sizes fit easily.
constexpr qint64 kTintedCacheBytes = 16 * 1024 * 1024;
QMutex g_tintedMutex; // guards symbolsTintedCache()
// Created on first use and only ever touched with g_tintedMutex held.
CostLruCache<QImage> &symbolsTintedCache()
{
    static CostLruCache<QImage> cache(kTintedCacheBytes);
    return cache;
}

void ensureResources()
{
    std::call_once(g_resourcesOnce, initArtworkResources);
}

QStringList defaultThemePaths()
{
    // XDG_DATA_DIRS is split on ':' with empty parts dropped. Example: "/opt/share::/usr/share"
    // gives "/opt/share/icons/breeze" and "/usr/share/icons/breeze". The two standard roots are
    // used when the variable is unset or yields nothing.
    QStringList roots = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(u':', Qt::SkipEmptyParts);
    if (roots.isEmpty())
        roots = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    QStringList out;
    for (const QString &root : roots)
        out << root + QStringLiteral("/icons/breeze");
    return out;
}

QByteArray readSvg(const QString &path, Symbols::Weight weight)
{
    QFile file(path);
    // An unreadable or oversized file gives an empty array, which renderSvg() turns into a null
    // image.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Icons are a few kilobytes; a file far larger is not an icon we drew or installed.
    if (file.size() > 4 * 1024 * 1024)
        return {};
    QByteArray svg = file.readAll();
    // Theme icons and regular weight are returned byte for byte; only own artwork in bold is
    // rewritten.
    if (weight != Symbols::Weight::bold || !path.startsWith(kArtwork))
        return svg;
    // Only the double-quoted stroke-width attribute's number is replaced. Everything between
    // matches is copied unchanged. Example: stroke-width="1.5" becomes stroke-width="2.1".
    static const QRegularExpression strokeWidth(QStringLiteral("stroke-width=\"([0-9.]+)\""));
    QString text = QString::fromUtf8(svg);
    QString result;
    qsizetype last = 0;
    for (auto it = strokeWidth.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += QStringView(text).mid(last, match.capturedStart(1) - last);
        // 'g' with 6 significant digits keeps short numbers short (1.5 × 1.4 writes 2.1).
        result += QString::number(match.captured(1).toDouble() * kBoldStrokeFactor, 'g', 6);
        last = match.capturedEnd(1);
    }
    result += QStringView(text).mid(last);
    return result.toUtf8();
}

QImage renderSvg(const QByteArray &svg, double height, double scale)
{
    // Empty data and non-finite or non-positive sizes give a null image before any parse is
    // counted.
    if (svg.isEmpty() || !std::isfinite(height) || !std::isfinite(scale) || height <= 0 || scale <= 0)
        return {};
    g_svgParses.fetch_add(1, std::memory_order_relaxed);
    // Counted as a GUI-thread parse only when an application exists and the caller is on its
    // thread.
    if (const QCoreApplication *app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread())
        g_guiThreadSvgParses.fetch_add(1, std::memory_order_relaxed);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    const QRectF box = renderer.viewBoxF();
    if (box.width() <= 0 || box.height() <= 0)
        return {};
    // The width follows the viewBox's aspect ratio. Example: a 24×16 box at height 12 and scale 2
    // gives width 18 and 36×24 pixels.
    const double width = height * box.width() / box.height();
    // Rounded, and never below one pixel on either side.
    const QSize pixels(std::max(1, int(std::lround(width * scale))),
                       std::max(1, int(std::lround(height * scale))));
    if (pixels.width() > 16384 || pixels.height() > 16384)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so it is cleared before the SVG is drawn over it.
    image.fill(Qt::transparent);
    {
        // The painter's scope ends before the image is touched again and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // With the ratio set to scale, the image's logical height equals the requested height.
    image.setDevicePixelRatio(scale);
    return image;
}

QString fileOf(const Symbols::Entry &entry)
{
    // Own artwork wins; otherwise the theme file, which may be empty when the theme lacks the
    // icon.
    if (!entry.resource.isEmpty())
        return entry.resource;
    return Symbols::themeIconFile(entry.themeIcon);
}

} // namespace

// Built once on first call; C++ makes that static's construction safe against concurrent first
// calls. lookup() returns the first matching entry, and several names may share one file.
const std::vector<Symbols::Entry> &Symbols::table()
{
    auto own = [](const char *name, const char *file) {
        return Entry{QString::fromLatin1(name), QString(), kArtwork + QString::fromLatin1(file)};
    };
    auto theme = [](const char *name, const char *icon) {
        return Entry{QString::fromLatin1(name), QString::fromLatin1(icon), QString()};
    };
    static const std::vector<Entry> entries = {
        // Telemetry glyphs: drawn for this project.
        own("speedometer", "speedometer.svg"),
        own("steeringwheel", "steeringwheel.svg"),
        own("steeringwheel.and.hands", "steeringwheel_and_hands.svg"),
        own("pedal.accelerator", "pedal_accelerator.svg"),
        own("pedal.brake", "pedal_brake.svg"),
        // The viewer's tool buttons, drawn so a user can tell what each does: the theme's nearest
        // icons read as an arrow cursor (plates), a plain dot (LUT) and a second speedometer
        // beside the speed menu's (HUD).
        own("rectangle.dashed.badge.record", "plate_marking.svg"),
        own("camera.filters", "lut_filters.svg"),
        own("gauge.with.needle", "hud_panel.svg"),
        own("gauge.with.needle.fill", "hud_panel.svg"),
        // The theme has neither a lightning bolt nor sparkles: its nearest reads as a trophy
        // (the energy bar, the drive auto-detection, the sound effects, What's New).
        own("bolt.fill", "bolt.svg"),
        own("sparkles", "sparkles.svg"),
        // The theme's circle is a filled disc; the G-meter's switch shows a ring of dots.
        own("circle.dotted", "circle_dotted.svg"),
        // Everything else the screens show comes from the desktop's icon theme.
        theme("xmark.circle.fill", "dialog-close"),
        theme("xmark.circle", "dialog-close"),
        theme("xmark", "window-close"),
        theme("xmark.bin", "edit-delete"),
        theme("film.stack", "view-media-playlist"),
        theme("speaker.slash.fill", "audio-volume-muted"),
        theme("speaker.wave.2.fill", "audio-volume-high"),
        theme("play.fill", "media-playback-start"),
        theme("play.circle", "media-playback-start"),
        theme("play.rectangle", "video-x-generic"),
        theme("pause.fill", "media-playback-pause"),
        theme("stop.fill", "media-playback-stop"),
        theme("trash", "edit-delete"),
        theme("trash.fill", "user-trash"),
        theme("trash.slash", "edit-delete"),
        theme("info.circle", "dialog-information"),
        theme("checkmark.circle.fill", "dialog-ok-apply"),
        theme("checkmark", "checkmark"),
        theme("car.fill", "games-config-custom"),
        theme("square.and.arrow.up", "document-export"),
        theme("square.and.arrow.down", "document-import"),
        theme("exclamationmark.triangle.fill", "dialog-warning"),
        theme("exclamationmark.triangle", "dialog-warning"),
        theme("diamond.fill", "draw-rectangle"),
        theme("chevron.left.to.line", "go-first"),
        theme("chevron.right.to.line", "go-last"),
        theme("chevron.left", "go-previous"),
        theme("plus", "list-add"),
        theme("plus.circle", "list-add"),
        theme("minus", "list-remove"),
        theme("magnifyingglass", "edit-find"),
        theme("folder.badge.gearshape", "folder-open"),
        theme("folder.badge.plus", "folder-new"),
        theme("eye.fill", "view-visible"),
        theme("externaldrive.fill", "drive-removable-media"),
        theme("externaldrive", "drive-harddisk"),
        theme("externaldrive.badge.plus", "drive-removable-media"),
        theme("arrow.uturn.backward", "edit-undo"),
        theme("arrow.uturn.left.circle.fill", "edit-undo"),
        theme("arrow.counterclockwise", "view-refresh"),
        theme("arrow.right.square", "go-next"),
        theme("arrow.left.and.right", "transform-move-horizontal"),
        theme("arrow.up.arrow.down", "view-sort"),
        theme("arrow.down.to.line", "arrow-down"),
        theme("tag", "tag"),
        theme("star.fill", "rating"),
        theme("star", "rating-unrated"),
        theme("square.grid.2x2", "view-grid"),
        theme("pencil", "edit-rename"),
        theme("pencil.and.outline", "draw-freehand"),
        theme("oval.portrait", "draw-ellipse"),
        theme("rectangle.dashed", "draw-rectangle"),
        theme("rectangle.split.2x1", "view-split-left-right"),
        theme("rectangle.split.1x2", "view-split-top-bottom"),
        theme("rectangle.fill", "view-fullscreen"),
        theme("rectangle", "draw-rectangle"),
        theme("power", "system-shutdown"),
        theme("circle.fill", "draw-circle"),
        theme("arrow.up.left.and.arrow.down.right", "transform-scale"),
        theme("arrow.uturn.backward.circle.fill", "edit-undo"),
        theme("music.note", "view-media-playlist"),
        theme("mic.fill", "audio-input-microphone"),
        theme("goforward.10", "media-seek-forward"),
        theme("gobackward.10", "media-seek-backward"),
        theme("circle", "rating-unrated"),
        theme("video.fill", "camera-video"),
        theme("video.slash", "camera-off"),
        theme("photo", "photo"),
        theme("sun.max.fill", "weather-clear"),
        theme("moon.fill", "weather-clear-night"),
        theme("mappin", "mark-location"),
        theme("location.fill", "find-location"),
        theme("link", "link"),
        theme("link.badge.plus", "insert-link"),
        theme("repeat", "media-repeat-all"),
        theme("line.3.horizontal.decrease.circle", "view-filter"),
        theme("line.3.horizontal.decrease.circle.fill", "view-filter"),
        theme("line.3.horizontal", "view-list-details"),
        theme("questionmark.circle.fill", "help-contextual"),
        theme("tray", "document-import"),
        theme("tray.full", "document-import"),
        theme("tray.and.arrow.down", "document-import"),
        theme("waveform", "audio-volume-high"),
        // Library window.
        theme("clock", "clock"),
        theme("cylinder", "drive-harddisk"),
        theme("scissors", "edit-cut"),
        theme("bookmark", "bookmarks"),
        theme("shield", "security-high"),
        theme("clock.arrow.circlepath", "document-open-recent"),
        theme("folder", "folder"),
        theme("folder.fill", "folder-blue"),
        theme("paintbrush", "draw-brush"),
        theme("externaldrive.trianglebadge.exclamationmark", "drive-removable-media-usb"),
        theme("externaldrive.badge.questionmark", "drive-removable-media-usb"),
        theme("externaldrive.badge.exclamationmark", "dialog-error"),
        theme("exclamationmark.circle.fill", "dialog-warning"),
        theme("car.side.fill", "games-config-custom"),
        // Clips the car encrypted.
        theme("lock.fill", "object-locked"),
        // Help topics and the library toolbar's menus.
        theme("keyboard", "input-keyboard"),
        theme("gauge", "speedometer"),
        theme("macwindow", "window"),
        theme("externaldrive.badge.minus", "media-eject"),
        theme("calendar.badge.clock", "view-calendar-day"),
        theme("calendar", "view-calendar"),
        theme("textformat.abc", "view-sort-ascending-name"),
        // Export dialog.
        theme("gauge.with.dots.needle.bottom.50percent", "speedometer"),
        theme("map", "map-flat"),
        theme("eye.slash", "view-hidden"),
        theme("seal", "view-certificate"),
        // The viewer's control bar and angle picker.
        theme("video.badge.plus", "kdenlive-add-clip"),
        theme("minus.square", "list-remove"),
        theme("plus.square", "list-add"),
        theme("plus.rectangle.on.rectangle", "kdenlive-insert-edit"),
        // The highlight reel editor and the viewer's reel controls.
        theme("film", "video-x-generic"),
        theme("film.stack.fill", "view-media-playlist"),
        theme("scope", "crosshairs"),
        theme("arrow.left.arrow.right", "transform-move-horizontal"),
        theme("seal.fill", "view-certificate"),
        theme("arrow.right.circle", "go-next"),
        theme("doc.on.doc", "edit-copy"),
        theme("backward.frame.fill", "media-skip-backward"),
        theme("forward.frame.fill", "media-skip-forward"),
    };
    return entries;
}

std::optional<Symbols::Entry> Symbols::lookup(QStringView symbolName)
{
    // A linear scan that returns a copy of the first entry whose name matches exactly.
    for (const Entry &entry : table())
        if (entry.symbolName == symbolName)
            return entry;
    return std::nullopt;
}

void Symbols::setThemeSearchPaths(const QStringList &folders)
{
    {
        QMutexLocker lock(&g_pathsMutex);
        g_themePaths = folders;
        g_themeFiles.clear();
    }
    QMutexLocker lock(&g_tintedMutex);
    symbolsTintedCache().clear();
}

QStringList Symbols::themeSearchPaths()
{
    QMutexLocker lock(&g_pathsMutex);
    // An empty list means the default, recomputed from the environment on each call.
    return g_themePaths.isEmpty() ? defaultThemePaths() : g_themePaths;
}

QString Symbols::themeIconFile(const QString &iconName)
{
    // Names come from our own table, but keep a stray separator from reaching the file system.
    if (iconName.isEmpty() || iconName.contains(u'/') || iconName.startsWith(u'.'))
        return {};
    {
        QMutexLocker lock(&g_pathsMutex);
        // A hit returns the cached result, an empty one included, without touching the disk.
        const auto known = g_themeFiles.constFind(iconName);
        if (known != g_themeFiles.constEnd())
            return *known;
    }
    QString found;
    // Search order is root, then context, then size. Since found is set only once, the first
    // existing file wins: with "edit-delete" in actions/22 and actions/16, the 22 file is used.
    static const char *const contexts[] = {"actions",   "status", "places",  "devices",   "emblems",
                                           "mimetypes", "apps",   "applets", "categories"};
    static const char *const sizes[] = {"22", "24", "16", "32", "symbolic", "48"};
    for (const QString &root : themeSearchPaths())
        for (const char *context : contexts)
            for (const char *size : sizes) {
                const QString path = QStringLiteral("%1/%2/%3/%4.svg")
                                         .arg(root, QLatin1String(context), QLatin1String(size), iconName);
                if (found.isEmpty() && QFileInfo(path).isFile())
                    found = path;
            }
    // The search runs without the lock, so two threads may search for the same name, and each
    // inserts the same result.
    QMutexLocker lock(&g_pathsMutex);
    g_themeFiles.insert(iconName, found);
    return found;
}

// Resources are registered before the path is read, because own artwork paths point into them.
QImage Symbols::glyph(QStringView symbolName, double pointSize, Weight weight, double scale)
{
    ensureResources();
    const auto entry = lookup(symbolName);
    if (!entry)
        return {};
    const QString path = fileOf(*entry);
    if (path.isEmpty())
        return {};
    // The point size becomes the image height in drawing units. A missing or broken file comes
    // back as a null image.
    QImage image = renderSvg(readSvg(path, weight), pointSize, scale);
    // Theme icons are tinted black, keeping their alpha, so glyphs from either source come out
    // alike.
    if (!image.isNull() && entry->resource.isEmpty()) {
        // Theme icons carry their own palette colours; a glyph is black like our artwork.
        tint(image, Qt::black);
    }
    return image;
}

QImage Symbols::tinted(QStringView symbolName, double pointSize, Weight weight, const QColor &tintColour,
                       double scale)
{
    QImage image = glyph(symbolName, pointSize, weight, scale);
    // Every visible pixel takes the tint colour; coverage stays as rendered.
    if (!image.isNull())
        tint(image, tintColour);
    return image;
}

QImage Symbols::cachedTinted(QStringView symbolName, double pointSize, Weight weight,
                             const QColor &tintColour, double scale)
{
    // Every argument that changes the picture is in the key. Sizes and scale use 10 significant
    // digits, and the colour is its 64-bit RGBA in hex, so alpha counts.
    const QString key = symbolName.toString() + QLatin1Char('|') + QString::number(pointSize, 'g', 10) +
                        QLatin1Char('|') + QString::number(int(weight)) + QLatin1Char('|') +
                        QString::number(tintColour.rgba64(), 16) + QLatin1Char('|') +
                        QString::number(scale, 'g', 10);
    {
        QMutexLocker lock(&g_tintedMutex);
        if (const QImage *image = symbolsTintedCache().find(key))
            return *image;
    }
    // Rendered outside the lock; two threads asking at once both render, and the second keeps
    // the first one's picture.
    const QImage image = tinted(symbolName, pointSize, weight, tintColour, scale);
    QMutexLocker lock(&g_tintedMutex);
    // Checked again after rendering, so when two threads race the cache keeps the first insert and
    // both return that picture.
    if (const QImage *earlier = symbolsTintedCache().find(key))
        return *earlier;
    // The cost is the image's byte size, at least 1 so a null result still has a positive cost.
    symbolsTintedCache().insert(key, image, std::max<qint64>(1, image.sizeInBytes()));
    return image;
}

quint64 Symbols::svgParseCount()
{
    // While other threads render, the value read may already be passed.
    return g_svgParses.load(std::memory_order_relaxed);
}

quint64 Symbols::guiThreadSvgParseCount()
{
    return g_guiThreadSvgParses.load(std::memory_order_relaxed);
}

void Symbols::tint(QImage &image, const QColor &tintColour)
{
    if (image.isNull())
        return;
    // Converted first so the composition below works on premultiplied pixels.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceAtop paints the colour only where the image already has alpha and keeps that alpha, so
    // the shape stays and only the colour changes.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The device pixel ratio is irrelevant here: fill every pixel.
    painter.resetTransform();
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), tintColour);
}

QImage Symbols::namedImage(QStringView resourceName, double scale)
{
    ensureResources();
    QString file;
    // Only these two names are recognised; any other gives a null image.
    if (resourceName == u"CarSilhouette")
        file = kArtwork + QStringLiteral("car_silhouette.svg");
    else if (resourceName == u"logo_app")
        file = kArtwork + QStringLiteral("logo.svg");
    else
        return {};
    const QByteArray svg = readSvg(file, Weight::regular);
    // Counted here for the renderer made below; renderSvg() counts its own parse as well.
    g_svgParses.fetch_add(1, std::memory_order_relaxed);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // The viewBox height is used as the image height, so the artwork comes out at its own size
    // times scale.
    return renderSvg(svg, renderer.viewBoxF().height(), scale);
}

QIcon Symbols::icon(QStringView symbolName)
{
    ensureResources();
    const auto entry = lookup(symbolName);
    if (!entry)
        return {};
    const QString path = fileOf(*entry);
    // QIcon takes ownership of the engine. An unknown name or a theme icon that was not found
    // gives a null QIcon.
    return path.isEmpty() ? QIcon() : QIcon(new PaletteIconEngine(path));
}
