/*
 * Backs two subcommands that build a ClipModel straight from one event folder and hand it to the
 * library's image code: one thumbnail, or a strobe series of frames. Each writes PNG files, sends
 * the library's log lines to standard error through logToStderr, and prints a JSON summary on
 * standard output.
 */
#include "Inspect.h"

#include "library/EventThumbnail.h"
#include "library/LibraryViewModel.h"
#include "library/StrobeFrames.h"
#include "model/ClipModel.h"
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace
{

// The library's lines go to standard error here: standard output carries the document.
void logToStderr(const QString &line)
{
    // Converted to the local 8-bit encoding so that paths in the messages print as the terminal
    // expects.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

int inspectThumb(const QStringList &args)
{
    if (args.size() != 2)
        return inspect::fail(QStringLiteral("usage: vp-inspect thumb FOLDER OUT.png"));
    const QString folder = args.at(0);
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);
    // Built from the folder alone, not from a library, so no settings or saved state come into
    // play.
    const ClipModel clip = ClipModel::make(folder, false, false, std::nullopt, VolumeLayout());
    const std::optional<EventThumbnail> thumbnail = EventThumbnail::generate(clip, logToStderr);
    // Without a thumbnail nothing is written and the command fails.
    if (!thumbnail)
        return inspect::fail(QStringLiteral("no thumbnail for ") + folder);
    if (!thumbnail->image.save(args.at(1), "PNG"))
        return inspect::fail(QStringLiteral("cannot write ") + args.at(1));
    Json out = Json::object();
    out["width"] = thumbnail->image.width();
    out["height"] = thumbnail->image.height();
    out["time"] = inspect::number(thumbnail->time);
    return inspect::print(out);
}

int inspectStrobe(const QStringList &args)
{
    if (args.size() != 2)
        return inspect::fail(QStringLiteral("usage: vp-inspect strobe FOLDER OUTDIR"));
    const QString folder = args.at(0);
    if (!QFileInfo(folder).isDir())
        return inspect::fail(QStringLiteral("not a folder: ") + folder);
    const QString outDir = args.at(1);
    // mkpath also succeeds when the folder already exists, so earlier frames there may be
    // overwritten.
    if (!QDir().mkpath(outDir))
        return inspect::fail(QStringLiteral("cannot create ") + outDir);
    const ClipModel clip = ClipModel::make(folder, false, false, std::nullopt, VolumeLayout());
    // The frame count and time window are the library view model's own, so the frames match what
    // the library shows.
    const std::vector<strobe::Frame> frames = strobe::loadFrames(
        clip, LibraryViewModel::strobeFrameCount, LibraryViewModel::strobeWindowSeconds, logToStderr);
    if (frames.empty())
        return inspect::fail(QStringLiteral("no strobe frames for ") + folder);
    Json times = Json::array();
    int width = 0;
    int height = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Numbered from 1 with four digits: the first frame is 0001.png and the twelfth is
        // 0012.png.
        const QString name = QDir(outDir).filePath(QString::asprintf("%04zu.png", i + 1));
        if (!frames[i].image.save(name, "PNG"))
            return inspect::fail(QStringLiteral("cannot write ") + name);
        times.push_back(inspect::number(frames[i].time));
        // The largest width and height over all frames, in case the frames differ in size.
        width = std::max(width, frames[i].image.width());
        height = std::max(height, frames[i].image.height());
    }
    Json out = Json::object();
    out["count"] = frames.size();
    out["times"] = std::move(times);
    out["width"] = width;
    out["height"] = height;
    return inspect::print(out);
}
