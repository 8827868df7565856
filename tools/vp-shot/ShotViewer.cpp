// vp-shot viewer: the real viewer window offscreen at a source time, with its overlays.
#include "Shot.h"
#include "platform/map/MapServices.h"

#include "model/ClipModel.h"
#include "model/LUTData.h"
#include "platform/AppPools.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeLayout.h"
#include "ui/keys/UnlockClipsDialog.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/viewer/AnglePickerSheet.h"
#include "ui/viewer/EventHeader.h"
#include "ui/viewer/LUTPanelView.h"
#include "ui/viewer/PlateMarking.h"
#include "ui/viewer/PlateMarkingOverlay.h"
#include "ui/viewer/TrashClipsDialogView.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/viewer/ViewerOverlayView.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/AnglePickerViewModel.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerViewModel.h"
#include "viewer/media/VideoSink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace
{

// Prints a prefixed message to stderr and returns the status; callers pass 2 for usage errors and
// keep the default 1 for failures.
int viewerFail(const QString &message, int status = 1)
{
    std::fprintf(stderr, "vp-shot viewer: %s\n", qPrintable(message));
    return status;
}

using shot::waitFor;

// The painter is scaled by the device pixel ratio, so lines fall every 50 logical pixels.
// Multiples of 100 are drawn stronger (alpha 110 against 50). At ratio 2 a 2560 px wide image gets
// lines at logical x = 0, 50, …, 1250, with 0, 100, … stronger.
void drawGrid(QImage &image, double dpr)
{
    QPainter p(&image);
    p.scale(dpr, dpr);
    const QSizeF size = QSizeF(image.size()) / dpr;
    for (int x = 0; x < size.width(); x += 50) {
        p.setPen(QColor(255, 0, 255, x % 100 == 0 ? 110 : 50));
        p.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    }
    for (int y = 0; y < size.height(); y += 50) {
        p.setPen(QColor(255, 0, 255, y % 100 == 0 ? 110 : 50));
        p.drawLine(QPointF(0, y), QPointF(size.width(), y));
    }
}

// The library as a shot sees it: the one event, its name from the folder, no tags; nothing changes.
class ShotLibrary : public ViewerEventLibrary
{
  public:
    // Serves the single clip given at construction, which is what the window's library calls see.
    explicit ShotLibrary(ClipModel clip) : m_clip(std::move(clip)) {}
    QList<ClipModel> clips() const override { return {m_clip}; }
    QSet<EventTag> tags(const ClipModel &) const override { return m_tags; }
    // Only inserts, so a tag toggled twice stays set; the set starts empty.
    void toggleTag(EventTag tag, const ClipModel &) override { m_tags.insert(tag); }
    void clearTags(const ClipModel &) override {}
    void removeEvent(const ClipModel &) override {}
    void trashEvent(const ClipModel &, ResultHandler) override {}
    // Reports at once through the handler with an empty value, without touching the folder.
    void renameEventFolder(const ClipModel &, ResultHandler done) override
    {
        if (done)
            done(std::nullopt);
    }
    void refreshStatistics() override {}

  private:
    ClipModel m_clip;
    QSet<EventTag> m_tags;
};

} // namespace

namespace
{
// "X,Y,W,H[@T]": a stored rectangle (fractions of the frame from its lower left) and the source
// time of its one keyframe (the shot's time when absent).
std::optional<std::pair<QRectF, std::optional<double>>> shotPlateTrackArgument(const QString &argument)
{
    const QStringList at = argument.split(QLatin1Char('@'));
    const QStringList parts = at[0].split(QLatin1Char(','));
    if (parts.size() != 4 || at.size() > 2)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(v[i]))
            return std::nullopt;
    }
    std::optional<double> t;
    if (at.size() == 2) {
        bool ok = false;
        t = at[1].toDouble(&ok);
        if (!ok || !std::isfinite(*t) || *t < 0)
            return std::nullopt;
    }
    return std::pair{QRectF(v[0], v[1], v[2], v[3]), t};
}
} // namespace

// Parses the options by hand and opens the real viewer read-only on the folder through a one-event
// library. It then applies camera, cuts, blur tracks, LUT and the time, and waits for frames and
// overlays. Finally it saves either the edit strip alone or the window, and with --open a second
// picture of the piece opened over it.
int shot::viewer(const QStringList &args)
{
    QString folder, settings, camera, out;
    double at = 0;
    QSize size(1280, 800);
    bool grid = false, audioPanel = false, timelineOnly = false;
    std::optional<double> zoom;
    int frameWaitMs = 20000; // how long the tiles may take to show their first frames
    // Developer states of the main view: cuts made before the shot, a LUT shown in the compare
    // view, a cut being trimmed or a segment being slipped.
    QStringList cuts;
    QString lutFile, trim, slip;
    QString open;            // a popover, sheet or alert to render into OUT-<name>.png as well
    QStringList plateTracks; // stored blur tracks on the shown camera, "X,Y,W,H[@T]"
    QString mapSource;       // the mini-map's street map: a tile URL template, an MBTiles file or none
    for (int i = 0; i < args.size(); ++i) {
        // Each option's value is taken by next, which advances i past it, and fails when the
        // arguments end.
        const QString &a = args[i];
        auto next = [&](QString &value) {
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--settings")) {
            if (!next(settings))
                return viewerFail(QStringLiteral("--settings needs a file"), 2);
        } else if (a == QLatin1String("--at")) {
            bool ok = false;
            // The time must be a finite, non-negative number of seconds.
            if (!next(v) || !std::isfinite(at = v.toDouble(&ok)) || !ok || at < 0)
                return viewerFail(QStringLiteral("--at needs a time in seconds"), 2);
        } else if (a == QLatin1String("--size")) {
            // Both sides must be whole numbers from 200 to 8000; text that is not a number reads
            // as 0 and is rejected, and "1920" alone lacks the 'x'.
            const QStringList wh = next(v) ? v.split(QLatin1Char('x')) : QStringList();
            if (wh.size() != 2 || wh[0].toInt() < 200 || wh[1].toInt() < 200 || wh[0].toInt() > 8000 ||
                wh[1].toInt() > 8000)
                return viewerFail(QStringLiteral("--size needs WxH (200...8000)"), 2);
            size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == QLatin1String("--camera")) {
            if (!next(camera))
                return viewerFail(QStringLiteral("--camera needs a label"), 2);
        } else if (a == QLatin1String("--open")) {
            if (!next(open) || !QStringList{"tags", "rename", "anglePicker", "deleteFromDisk", "trash", "lut",
                                            "plate", "unlock"}
                                    .contains(open))
                return viewerFail(QStringLiteral("--open needs tags, rename, anglePicker, deleteFromDisk, "
                                                 "trash, lut, plate or unlock"),
                                  2);
        } else if (a == QLatin1String("--plate-track")) {
            // The track is validated here and parsed again when applied, so the later parse always
            // has a value.
            if (!next(v) || !shotPlateTrackArgument(v))
                return viewerFail(QStringLiteral("--plate-track needs X,Y,W,H[@T]"), 2);
            plateTracks << v;
        } else if (a == QLatin1String("--grid")) {
            grid = true;
        } else if (a == QLatin1String("--audio-panel")) {
            audioPanel = true;
        } else if (a == QLatin1String("--timeline-only")) {
            timelineOnly = true;
        } else if (a == QLatin1String("--zoom")) {
            bool ok = false;
            // A missing value leaves ok false, so the zoom must parse and lie in (0, 1000].
            const double z = next(v) ? v.toDouble(&ok) : 0;
            if (!ok || !std::isfinite(z) || z <= 0 || z > 1000)
                return viewerFail(QStringLiteral("--zoom needs a factor"), 2);
            zoom = z;
        } else if (a == QLatin1String("--frame-wait-ms")) {
            bool ok = false;
            const int ms = next(v) ? v.toInt(&ok) : -1;
            if (!ok || ms < 0)
                return viewerFail(QStringLiteral("--frame-wait-ms needs a number of milliseconds"), 2);
            frameWaitMs = ms;
        } else if (a == QLatin1String("--cut")) {
            // Only the T:CAMERA shape is checked here; the camera is checked once the window has
            // opened.
            if (!next(v) || v.split(QLatin1Char(':')).size() != 2)
                return viewerFail(QStringLiteral("--cut needs T:CAMERA"), 2);
            cuts << v;
        } else if (a == QLatin1String("--lut")) {
            if (!next(lutFile))
                return viewerFail(QStringLiteral("--lut needs a .cube file"), 2);
        } else if (a == QLatin1String("--trim")) {
            if (!next(trim))
                return viewerFail(QStringLiteral("--trim needs CUT[:FRAMES]"), 2);
        } else if (a == QLatin1String("--slip")) {
            if (!next(slip))
                return viewerFail(QStringLiteral("--slip needs a segment index"), 2);
        } else if (a == QLatin1String("--map")) {
            if (!next(mapSource))
                return viewerFail(QStringLiteral("--map needs URL, FILE.mbtiles or none"), 2);
        } else if (a.startsWith(QLatin1String("--"))) {
            return viewerFail(QStringLiteral("unknown option ") + a, 2);
        } else if (folder.isEmpty()) {
            folder = a;
        } else if (out.isEmpty()) {
            out = a;
        } else {
            return viewerFail(QStringLiteral("too many arguments"), 2);
        }
    }
    if (folder.isEmpty() || out.isEmpty())
        return viewerFail(
            QStringLiteral("usage: vp-shot viewer FOLDER [--settings FILE] [--at T] [--size WxH] "
                           "[--camera LABEL] [--grid] [--audio-panel] [--open WHAT] [--cut T:CAMERA]... "
                           "[--lut FILE.cube] [--trim CUT[:FRAMES]] [--slip SEGMENT] [--timeline-only] "
                           "[--zoom Z] [--frame-wait-ms MS] [--map URL|FILE.mbtiles|none] OUT.png"),
            2);
    if (!QFileInfo(folder).isDir())
        return viewerFail(QStringLiteral("not a folder: ") + folder);

    // The LUT is read before the window opens, so an unreadable file fails before any waiting.
    std::optional<LUTData> lut;
    if (!lutFile.isEmpty()) {
        LUTParseResult parsed = LUTData::parseCube(lutFile);
        if (!parsed)
            return viewerFail(QStringLiteral("cannot read the LUT: ") + parsed.errorDescription());
        lut = parsed.takeLut();
    }

    // The settings are read from a copy, so the shot changes no one's settings.
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("defaults.json"));
    if (!settings.isEmpty() && !QFile::copy(settings, copy))
        return viewerFail(QStringLiteral("cannot read settings: ") + settings);
    UserDefaults defaults(copy);
    // An online source needs a usable tile template and an MBTiles source an existing file; other
    // kinds pass unchecked.
    if (!mapSource.isEmpty()) {
        const MapTileSource source = MapTileSource::parse(mapSource);
        if (source.kind == MapTileSource::Kind::online && !MapTileSource::isUsableTemplate(source.location))
            return viewerFail(
                QStringLiteral("--map needs an http(s) address with {z}, {x} and {y}: ") + mapSource, 2);
        if (source.kind == MapTileSource::Kind::mbtiles && !QFileInfo(source.location).isFile())
            return viewerFail(QStringLiteral("no such MBTiles file: ") + mapSource, 2);
        MapServices::shared().configure({source, QString(), true});
    }

    // The window is read-only, and its library is replaced by ShotLibrary holding the one clip
    // made from the folder.
    ViewerWindow window(folder, defaults, AppPools::current(), nullptr, nullptr, /*readOnly=*/true);
    const ClipModel clip = ClipModel::make(folder, false, false, std::nullopt, VolumeLayout());
    window.attachLibrary(std::make_unique<ShotLibrary>(clip), clip);
    window.resize(size);
    window.show();
    // The view is built asynchronously, so the shot waits up to 20 s for it.
    if (!waitFor([&] { return window.view() != nullptr; }, 20000))
        return viewerFail(QStringLiteral("the event did not open"));
    ViewerView &view = *window.view();
    ViewerViewModel &vm = view.viewModel();
    if (!camera.isEmpty()) {
        // The label must name a player in the camera rig.
        if (!vm.cameraRig().player(camera))
            return viewerFail(QStringLiteral("no camera ") + camera);
        vm.switchCamera(camera);
    }
    // Cuts apply in the order given: each seeks to its source time, mapped onto the timeline at
    // timescale 600, and then switches camera there. "--cut 10:front" switches to front at 10 s.
    for (const QString &cut : cuts) {
        const QStringList parts = cut.split(QLatin1Char(':'));
        vm.seek(vm.timelineTime(MediaTime::fromSeconds(parts[0].toDouble(), 600)));
        if (!vm.cameraRig().player(parts[1]))
            return viewerFail(QStringLiteral("no camera ") + parts[1]);
        vm.switchCamera(parts[1]);
    }
    if (!plateTracks.isEmpty()) {
        // New tracks are appended to those the event already holds.
        std::vector<PlateTrack> tracks = vm.plateTracks();
        for (const QString &trackArgument : plateTracks) {
            const auto parsed = shotPlateTrackArgument(trackArgument);
            PlateTrack t;
            t.id = QUuid::createUuid();
            t.cameraLabel = vm.activeCameraLabel();
            // The track belongs to the first edit segment, or to a fresh id when there are no
            // segments.
            t.segmentID = vm.editSegments().empty() ? QUuid::createUuid() : vm.editSegments().front().id;
            // The keyframe time is the track's own time or --at, mapped to the timeline and
            // converted to the frame-rate timescale of the plate marking.
            const MediaTime when = vm.timelineTime(MediaTime::fromSeconds(parsed->second.value_or(at), 600))
                                       .convertScale(platemarking::frameRateScale(vm.cachedFrameRate()));
            t.keyframes.push_back({parsed->first, when});
            tracks.push_back(t);
        }
        vm.setPlateTracks(tracks);
    }
    if (lut) {
        // The LUT fills the first of three slots and is made active, and the compare panel is
        // shown.
        vm.lutState().setLutSlots({*lut, std::nullopt, std::nullopt});
        vm.lutState().setActiveLUTIndex(0);
        view.showLUTPanel = true;
    }
    // --at is a source time; timelineTime maps it before the seek.
    const MediaTime target = vm.timelineTime(MediaTime::fromSeconds(at, 600));
    vm.seek(target);
    if (audioPanel)
        view.setShowAudioPanel(true);
    view.refresh();
    // Wait until the shown camera holds the frame of the requested time.
    const MediaTime source = MediaTime::fromSeconds(at, 600);
    // Footage the car encrypted without its keys here shows the notice instead of pictures.
    waitFor([&] { return window.encryption().has_value(); }, 10000);
    // The wait also ends when the encryption notice shows or no player exists. Otherwise the
    // sink's latest time must be within 0.5 s of the request and hold an image; for a 12 s
    // request, 11.7 passes and 11.4 does not.
    auto ready = [&] {
        if (window.encryptedClipsNotice())
            return true;
        ICameraPlayer *player = vm.cameraRig().player(vm.activeCameraLabel());
        if (!player)
            return true;
        const MediaTime t = player->videoSink()->latestSourceTime();
        return t.isNumeric() && std::fabs(t.seconds() - source.seconds()) < 0.5 &&
               !player->videoSink()->latest().image.isNull();
    };
    // The 10 s limit is not checked; the tile wait below reports stragglers.
    waitFor(ready, 10000);
    // Every camera tile that has a file shows a frame before the picture is taken (a loaded
    // machine decodes the six cameras slowly); past the limit the picture is saved as it is and
    // the cameras still black are named.
    QStringList waiting;
    // The list is rebuilt on each poll, so after a timeout it names the cameras still black on the
    // last poll. Cameras with no files are not waited for.
    auto tilesReady = [&] {
        waiting.clear();
        if (window.encryptedClipsNotice())
            return true;
        for (const auto &[label, files] : vm.cameraSources().sequences) {
            if (files.isEmpty())
                continue;
            // A camera whose files gave no player shows no picture either.
            ICameraPlayer *player = vm.cameraRig().player(label);
            if (!player || player->videoSink()->latest().image.isNull())
                waiting << label;
        }
        return waiting.isEmpty();
    };
    // Running out of time only warns, and the picture is still saved.
    if (!waitFor(tilesReady, frameWaitMs))
        std::fprintf(stderr, "vp-shot viewer: gave up waiting after %d ms for a frame of: %s\n", frameWaitMs,
                     qPrintable(waiting.join(QStringLiteral(", "))));
    // The overlays draw once they have prepared their first showing (a few turns).
    waitFor([&] { return !view.overlayView()->isVisible() || view.overlayView()->isPrepared(); }, 5000);
    // "2:-3" marks cut 2 as being trimmed by −3 frames; without ":FRAMES" only the cut index is
    // set.
    if (!trim.isEmpty()) {
        const QStringList parts = trim.split(QLatin1Char(':'));
        view.previews().setTrimmingCutIndex(parts[0].toInt());
        if (parts.size() > 1)
            view.previews().setTrimFrameDelta(parts[1].toInt());
    }
    if (!slip.isEmpty())
        view.previews().setSlippingSegmentIdx(slip.toInt());
    if (zoom)
        view.setTimelineZoom(*zoom);
    // This branch saves the strip and returns, so --grid and --open are not applied here.
    if (timelineOnly) {
        // The strip alone at the window's width, once its pictures and waveforms are made.
        auto picturesReady = [&] {
            // Requests the thumbnail of the first segment that lacks one and fails the poll, so
            // each poll asks for at most one more.
            for (const EditSegment &segment : vm.editSegments()) {
                if (vm.cachedThumbnail(segment))
                    continue;
                vm.requestThumbnail(segment);
                return false;
            }
            ViewerAudioFiles &files = vm.audioFiles();
            const AudioMixSettings &audio = vm.audioSettings();
            // The music waveform is needed only when music is set; voice and effect waveforms are
            // looked up by segment id.
            if (!audio.musicURL.isEmpty() && !files.musicWaveform())
                return false;
            for (const AudioSegment &clip : audio.voiceSegments)
                if (!files.voiceWaveforms().count(clip.id))
                    return false;
            for (const AudioSegment &clip : audio.sfxSegments)
                if (!files.sfxWaveforms().count(clip.id))
                    return false;
            return true;
        };
        waitFor(picturesReady, 15000);
        view.refresh();
        waitFor([] { return false; }, 150);
        // Only the edit timeline widget is grabbed, at the width the window gave it.
        const QImage strip = view.editTimeline()->grab().toImage();
        if (!strip.save(out, "PNG"))
            return viewerFail(QStringLiteral("cannot write ") + out);
        return 0;
    }
    // The condition never holds, so this waits the full 150 ms, or 1500 ms when a trim, slip, LUT
    // or map is shown.
    waitFor([] { return false; }, trim.isEmpty() && slip.isEmpty() && !lut && mapSource.isEmpty()
                                      ? 150
                                      : 1500); // let the views repaint (and the map's tiles arrive)
    view.refresh();
    QImage image = window.grab().toImage();
    // The grid is painted onto the saved image only, never into the window.
    if (grid)
        drawGrid(image, image.devicePixelRatio());
    if (!image.save(out, "PNG"))
        return viewerFail(QStringLiteral("cannot write ") + out);
    if (open.isEmpty())
        return 0;

    // The piece opened over the window, saved next to the shot.
    QWidget *shown = nullptr;
    if (open == QLatin1String("tags")) {
        window.eventHeader()->openTagPopover();
        shown = window.eventHeader()->tagPopover();
    } else if (open == QLatin1String("rename")) {
        window.eventHeader()->openRenamePopover();
        shown = window.eventHeader()->renamePopover();
    } else if (open == QLatin1String("anglePicker")) {
        view.runCommand(ViewerControlBar::Command::anglePicker);
        // The sheet is grabbed only after its model reports a positive duration, followed by a 600
        // ms pause.
        shown = window.anglePickerSheet();
        if (shown) {
            AnglePickerSheet *sheet = window.anglePickerSheet();
            waitFor(
                [&] {
                    return sheet->model().duration().isNumeric() && sheet->model().duration().seconds() > 0;
                },
                10000);
            waitFor([] { return false; }, 600);
        }
    } else if (open == QLatin1String("trash")) {
        // The dialog itself over the event (the shot's window is read-only and offers no trash):
        // nothing is moved unless its button is pressed.
        auto *dialog = new TrashClipsDialogView(vm, folder, &window);
        // The dialog is a child of the window, so it goes when the window goes, or sooner if
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(660, 800);
        dialog->show();
        // The wait is for its rows to load, then 1.5 s more for their stills.
        waitFor([&] { return dialog->rowsLoaded(); }, 10000);
        waitFor([] { return false; }, 1500); // the stills fill in
        shown = dialog;
    } else if (open == QLatin1String("lut")) {
        view.setShowLUTPanel(true);
        waitFor([] { return false; }, 150);
        shown = view.lutPanel();
    } else if (open == QLatin1String("plate")) {
        // Marking mode is turned on, and the first track is made active when tracks exist. shown
        // is the whole window, so the extra picture holds the overlay in place.
        vm.setMarkingPlates(true);
        if (!vm.plateTracks().empty()) {
            platemarking::MarkingState state;
            state.activeTrackID = vm.plateTracks().front().id;
            view.plateOverlay()->setMarkingState(state);
        }
        view.refresh();
        waitFor([] { return false; }, 300);
        shown = &window;
    } else if (open == QLatin1String("unlock")) {
        // The shot never asks the user's keyring for a remembered token.
        window.unlockServices.recall = [](const QString &, QString *) { return std::optional<QString>(); };
        // The unlock dialog opens only after the recall hook is replaced, and it is grabbed once
        // it stops counting.
        window.openUnlockDialog();
        UnlockClipsDialog *dialog = window.unlockDialog();
        if (dialog)
            waitFor([&] { return !dialog->isCounting(); }, 10000);
        shown = dialog;
    } else {
        // The option was checked against a fixed list, so the branch left is deleteFromDisk.
        window.confirmDeleteFromDisk();
        shown = window.deleteFromDiskAlert();
    }
    if (!shown)
        return viewerFail(QStringLiteral("nothing opened for ") + open);
    waitFor([] { return false; }, 150);
    // The piece's name goes before ".png": "shot.png" with --open tags becomes "shot-tags.png",
    // and "shot" becomes "shot-tags".
    QString extra = out;
    extra.insert(extra.endsWith(QLatin1String(".png")) ? extra.size() - 4 : extra.size(),
                 QLatin1Char('-') + open);
    if (!shown->grab().toImage().save(extra, "PNG"))
        return viewerFail(QStringLiteral("cannot write ") + extra);
    return 0;
}
