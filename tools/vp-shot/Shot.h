#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The subcommands of vp-shot. Each returns the process exit code: 0 when the picture was
// saved, 1 when it could not be made, 2 for wrong arguments. Settings files given to a
// subcommand are copied first, so nothing the window writes (its frame, the last seen
// version) reaches the original.
namespace shot
{
struct Common {
    QString settings; // a settings file to start from, or empty for none
    QSize size{1280, 800};
    QString out;
};

// Reads --settings, --size, --palette and the output path; the other options are handed to
// `extra` (returns false for an option it does not know). nullopt on bad arguments. --palette
// light|dark gives the application that desktop palette (sample::desktopPalette) at once, before
// any window is made.
std::optional<Common> parse(const QStringList &args,
                            const std::function<bool(const QString &, const QString &)> &extra);
// Saves the window's picture; false when the file could not be written.
bool save(QWidget &window, const QString &path);
// Runs the event loop until `done` holds; false when the time ran out first.
bool waitFor(const std::function<bool()> &done, int timeoutMs);

// The main window with the library window.
int library(const QStringList &args);
// The help sheet, optionally with a search: [--search TEXT] OUT.png
int help(const QStringList &args);
// The What's New sheet, as opened from the menu or (--auto 1) at launch: [--auto 0|1] OUT.png
int whatsNew(const QStringList &args);
// The viewer window of one event at a source time:
// FOLDER [--settings FILE] [--at T] [--size WxH] [--camera LABEL] [--grid] [--timeline-only] [--zoom Z]
// OUT.png; --timeline-only saves the edit timeline alone at the window's width, once its
// thumbnails and waveforms are made; --zoom sets the timeline's zoom first.
int viewer(const QStringList &args);
// The export options sheet of the viewer window (or, with --progress, the progress sheet):
// FOLDER [--settings FILE] [--in T] [--out T] [--width W] [--progress P [--status TEXT]] OUT.png
int exportDialog(const QStringList &args);
// The highlight reel editor over a copy of a reel file, optionally with a sheet:
// --store FILE (--id UUID | --name NAME) [--size WxH] [--open preview|send] OUT.png
int reel(const QStringList &args);
} // namespace shot
