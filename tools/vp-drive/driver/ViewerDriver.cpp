/*
 * Drives a viewer window from a line-based script: run turns each line into a press, move, drag,
 * click, wheel turn, pinch, key, wait, screenshot or JSON report. Input is synthesised with QTest
 * or sent straight to widgets. landing() routes each point to the window, to an open modal alert
 * or to an open popup, and a press records the held button and window so that later moves and the
 * release follow it. elements() names on-screen rectangles that scripts target with "@NAME".
 * DrivenViewer opens a folder in a window that reads a copy of the settings, waits for the view
 * and only then creates the driver; its destructor flushes pending saves before and after tearing
 * both down.
 */
#include "ViewerDriver.h"

#include "model/AudioMixSettings.h"
#include "model/ClipModel.h"
#include "platform/AppPools.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeLayout.h"
#include "ui/audio/AudioMixPanelView.h"
#include "ui/common/VideoView.h"
#include "ui/timeline/AudioClipGeometry.h"
#include "ui/timeline/AudioLaneRow.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/timeline/MusicLaneGeometry.h"
#include "ui/timeline/VideoTrackLayout.h"
#include "ui/viewer/CameraStripView.h"
#include "ui/viewer/MiniMapControl.h"
#include "ui/viewer/PlateMarkingOverlay.h"
#include "ui/viewer/ViewerControlBar.h"
#include "ui/viewer/ViewerEventLibrary.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "ui/viewer/ViewerView.h"
#include "ui/viewer/ViewerWindow.h"
#include "viewer/EditState.h"
#include "viewer/EditTimelineJson.h"
#include "viewer/ViewerViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/QTest>

#include <cmath>

namespace vpdrive
{
namespace
{

// Runs the event loop in passes of at most 5 ms, sleeping 1 ms between them, until `ms` have
// elapsed; the do-while makes pump(0) a single pass with no sleep, which is how each input step
// delivers its events.
void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms > 0)
            QThread::msleep(1);
    } while (timer.elapsed() < ms);
}

// JSON has no NaN or infinity, so those become null.
Json number(double v)
{
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json seconds(const MediaTime &t)
{
    return number(EditState::secondsOf(t));
}

Json optionalSeconds(const std::optional<MediaTime> &t)
{
    return t ? seconds(*t) : Json(nullptr);
}

Json optionalInt(const std::optional<int> &i)
{
    return i ? Json(*i) : Json(nullptr);
}

Json rectJson(const QString &name, const QRectF &r)
{
    // One word, so that a script can name it: spaces become underscores ("menu.Add_Edit").
    QString word = name;
    word.replace(QLatin1Char(' '), QLatin1Char('_'));
    // Mnemonic ampersands go too: "&Add Edit" becomes "Add_Edit".
    word.remove(QLatin1Char('&'));
    Json item = Json::object();
    item["name"] = json::fromQString(word);
    item["x"] = r.x();
    item["y"] = r.y();
    item["width"] = r.width();
    item["height"] = r.height();
    return item;
}

// Defaults to the left button with no keys, which is what empty modifier text yields.
struct Mods {
    Qt::KeyboardModifiers keys;
    Qt::MouseButton button = Qt::LeftButton;
};

// Takes case-insensitive words joined by '+': "Shift+Right" gives the Shift key and the right
// button. One unknown word makes the whole text nullopt, which trailing() in run relies on to tell
// modifiers from other words; the input methods fall back to the defaults instead.
std::optional<Mods> parseMods(const QString &text)
{
    Mods m;
    if (text.isEmpty())
        return m;
    for (const QString &part : text.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (part == u"shift")
            m.keys |= Qt::ShiftModifier;
        else if (part == u"ctrl" || part == u"control")
            m.keys |= Qt::ControlModifier;
        else if (part == u"alt" || part == u"option")
            m.keys |= Qt::AltModifier;
        else if (part == u"meta" || part == u"cmd")
            m.keys |= Qt::MetaModifier;
        else if (part == u"right")
            m.button = Qt::RightButton;
        else if (part == u"left")
            m.button = Qt::LeftButton;
        else
            return std::nullopt;
    }
    return m;
}

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
QPoint rounded(QPointF p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// The library as the driven window sees it: the one event, nothing changes in a library.
class DriveLibrary : public ViewerEventLibrary
{
  public:
    explicit DriveLibrary(ClipModel clip) : m_clip(std::move(clip)) {}
    QList<ClipModel> clips() const override { return {m_clip}; }
    QSet<EventTag> tags(const ClipModel &) const override { return m_tags; }
    // QSet::remove returns false when the tag is absent, so each call flips the tag; tags live
    // only in memory.
    void toggleTag(EventTag tag, const ClipModel &) override
    {
        if (!m_tags.remove(tag))
            m_tags.insert(tag);
    }
    void clearTags(const ClipModel &) override { m_tags.clear(); }
    void removeEvent(const ClipModel &) override {}
    void trashEvent(const ClipModel &, ResultHandler) override {}
    // Answers the handler at once with std::nullopt and leaves the folder as it is.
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

// These names make up the "controlBar.NAME" elements; "unknown" is reached only for a value
// outside the listed enumerators.
const char *commandName(ViewerControlBar::Command c)
{
    using C = ViewerControlBar::Command;
    switch (c) {
    case C::playPause:
        return "playPause";
    case C::jumpBack:
        return "jumpBack";
    case C::jumpForward:
        return "jumpForward";
    case C::trim:
        return "trim";
    case C::plates:
        return "plates";
    case C::lut:
        return "lut";
    case C::anglePicker:
        return "anglePicker";
    case C::trash:
        return "trash";
    case C::hud:
        return "hud";
    case C::previousCut:
        return "previousCut";
    case C::nextCut:
        return "nextCut";
    case C::nudgeBack:
        return "nudgeBack";
    case C::nudgeForward:
        return "nudgeForward";
    case C::setIn:
        return "setIn";
    case C::setOut:
        return "setOut";
    case C::clear:
        return "clear";
    case C::ripple:
        return "ripple";
    case C::exportEvent:
        return "exportEvent";
    case C::audio:
        return "audio";
    }
    return "unknown";
}

// elements() lists the control bar's buttons in this order, and a command left out here gets no
// element.
constexpr ViewerControlBar::Command kCommands[] = {
    ViewerControlBar::Command::playPause,    ViewerControlBar::Command::jumpBack,
    ViewerControlBar::Command::jumpForward,  ViewerControlBar::Command::trim,
    ViewerControlBar::Command::plates,       ViewerControlBar::Command::lut,
    ViewerControlBar::Command::anglePicker,  ViewerControlBar::Command::trash,
    ViewerControlBar::Command::hud,          ViewerControlBar::Command::previousCut,
    ViewerControlBar::Command::nextCut,      ViewerControlBar::Command::nudgeBack,
    ViewerControlBar::Command::nudgeForward, ViewerControlBar::Command::setIn,
    ViewerControlBar::Command::setOut,       ViewerControlBar::Command::clear,
    ViewerControlBar::Command::ripple,       ViewerControlBar::Command::exportEvent,
    ViewerControlBar::Command::audio};

// The alerts and sheets open over `window` (modal windows), the one that takes input last.
QList<QWidget *> modalWindowsOver(const QWidget &window)
{
    QList<QWidget *> open;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != &window && w->isVisible() && w->windowModality() != Qt::NonModal)
            open.append(w);
    // The active modal window moves to the end, so the last entry is the one that takes input; if
    // it is not in the list, removeOne fails and nothing moves.
    if (QWidget *top = QApplication::activeModalWidget(); top && open.removeOne(top))
        open.append(top);
    return open;
}

} // namespace

ViewerDriver::ViewerDriver(ViewerWindow &window, std::function<void(const QString &)> out)
    : m_window(window), m_out(std::move(out))
{
}

ViewerView &ViewerDriver::view() const
{
    return *m_window.view();
}

void ViewerDriver::setOutput(std::function<void(const QString &)> out)
{
    m_out = std::move(out);
}

// --- Input --------------------------------------------------------------------------------

std::optional<ViewerDriver::Landing> ViewerDriver::landing(QPointF at, QString *nothing) const
{
    // Script coordinates are points in the driven window, rounded because the synthesised mouse
    // events take whole points.
    const QPoint point = rounded(at);
    // An open menu takes every press itself (one outside it closes it), wherever it lies.
    if (QApplication::activePopupWidget())
        return Landing{&m_window, point};
    // A modal window other than the driven one takes the point only where it covers it; the point
    // reaches the alert's own coordinates through global ones.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != &m_window) {
        const QPoint local = modal->mapFromGlobal(m_window.mapToGlobal(point));
        if (modal->rect().contains(local))
            return Landing{modal, local};
        // The message names the alert by its text, or by its title when it is not a QMessageBox.
        const QMessageBox *box = qobject_cast<QMessageBox *>(modal);
        *nothing = QStringLiteral("%1 %2 lands on nothing: the window is behind the alert “%3”")
                       .arg(point.x())
                       .arg(point.y())
                       .arg(box ? box->text() : modal->windowTitle());
        return std::nullopt;
    }
    // With no alert, a point outside the window is refused with the window's size in the message,
    // e.g. "900 20 lands on nothing: it is outside the window (800×600)".
    if (!m_window.rect().contains(point)) {
        *nothing = QStringLiteral("%1 %2 lands on nothing: it is outside the window (%3×%4)")
                       .arg(point.x())
                       .arg(point.y())
                       .arg(m_window.width())
                       .arg(m_window.height());
        return std::nullopt;
    }
    return Landing{&m_window, point};
}

// While a button is held, moves and the release go to the window that took the press even outside
// its rectangle, as a mouse grab would; with no held window the driven one is used. It never
// refuses a point.
ViewerDriver::Landing ViewerDriver::heldLanding(QPointF at) const
{
    QWidget *window = m_heldWindow ? m_heldWindow.data() : &m_window;
    return Landing{window, window->mapFromGlobal(m_window.mapToGlobal(rounded(at)))};
}

std::optional<QString> ViewerDriver::press(QPointF at, const QString &modsText)
{
    // Modifier text that does not parse falls back to a plain left press; run checks the text
    // beforehand.
    const Mods mods = parseMods(modsText).value_or(Mods{});
    QString nothing;
    const std::optional<Landing> to = landing(at, &nothing);
    if (!to)
        return nothing;
    // The held button and window steer the following moves and the release through heldLanding.
    m_held = mods.button;
    m_heldWindow = to->window;
    QTest::mousePress(to->window->windowHandle(), mods.button, mods.keys, to->local);
    pump(0);
    return std::nullopt;
}

std::optional<QString> ViewerDriver::move(QPointF at, const QString &modsText)
{
    // Modifiers don't change a move; only whether a button is held decides its routing.
    Q_UNUSED(modsText);
    QString nothing;
    // With no button held, a move is routed like a press and can be refused.
    std::optional<Landing> to = m_held != Qt::NoButton ? heldLanding(at) : landing(at, &nothing);
    if (!to)
        return nothing;
    QTest::mouseMove(to->window->windowHandle(), to->local);
    pump(0);
    return std::nullopt;
}

std::optional<QString> ViewerDriver::release(QPointF at, const QString &modsText)
{
    const Mods mods = parseMods(modsText).value_or(Mods{});
    QString nothing;
    std::optional<Landing> to = m_held != Qt::NoButton ? heldLanding(at) : landing(at, &nothing);
    if (!to)
        return nothing;
    // The release uses the pressed button whatever the modifier text says, and clears the held
    // state so the next move is routed normally again.
    const Qt::MouseButton button = m_held != Qt::NoButton ? m_held : mods.button;
    m_held = Qt::NoButton;
    m_heldWindow = nullptr;
    QTest::mouseRelease(to->window->windowHandle(), button, mods.keys, to->local);
    pump(0);
    return std::nullopt;
}

std::optional<QString> ViewerDriver::drag(QPointF from, QPointF to, int steps, const QString &mods)
{
    if (auto nothing = press(from, mods))
        return nothing;
    // The moves step at equal fractions of the way and the last lands exactly on `to`: from (0,0)
    // to (100,0) in 4 steps they go to 25, 50, 75 and 100. After the press a button is held, so
    // each move goes through heldLanding and cannot fail, and its result is ignored.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i)
        move(from + (to - from) * (double(i) / steps), mods);
    return release(to, mods);
}

std::optional<QString> ViewerDriver::click(QPointF at, const QString &modsText, bool twice)
{
    const Mods mods = parseMods(modsText).value_or(Mods{});
    QString nothing;
    const std::optional<Landing> to = landing(at, &nothing);
    if (!to)
        return nothing;
    // A double click goes out as one QTest double-click; neither kind of click changes the held
    // state.
    if (twice)
        QTest::mouseDClick(to->window->windowHandle(), mods.button, mods.keys, to->local);
    else // a right press makes the window's context menu request, as on the desktop
        QTest::mouseClick(to->window->windowHandle(), mods.button, mods.keys, to->local);
    pump(0);
    return std::nullopt;
}

std::optional<QString> ViewerDriver::wheel(QPointF at, QPointF delta, const QString &modsText)
{
    const Mods mods = parseMods(modsText).value_or(Mods{});
    QString nothing;
    const std::optional<Landing> to = landing(at, &nothing);
    if (!to)
        return nothing;
    // The wheel turn goes straight to the deepest child under the point, with its position mapped
    // into that child and its global position taken from the driven window; `delta` becomes the
    // angle delta and no pixel delta is sent.
    QWidget *target = to->window->childAt(to->local);
    if (!target)
        target = to->window;
    const QPoint local = target->mapFrom(to->window, to->local);
    const QPoint angle = rounded(delta);
    QWheelEvent event(local, m_window.mapToGlobal(rounded(at)), QPoint(), angle, Qt::NoButton, mods.keys,
                      Qt::NoScrollPhase, false);
    // QApplication hands an ignored wheel turn on to the parents, as the platform's does.
    QApplication::sendEvent(target, &event);
    pump(0);
    return std::nullopt;
}

std::optional<QString> ViewerDriver::pinch(QPointF at, double scale, int steps)
{
    QString nothing;
    const std::optional<Landing> to = landing(at, &nothing);
    if (!to)
        return nothing;
    steps = std::max(steps, 1);
    QWidget *target = to->window->childAt(to->local);
    if (!target)
        target = to->window;
    const QPointF global = m_window.mapToGlobal(at);
    const QPointingDevice *device = QPointingDevice::primaryPointingDevice();
    // Each gesture event starts unaccepted and is offered to the target, then to each parent in
    // turn until one accepts it.
    auto send = [&](Qt::NativeGestureType type, double value) {
        for (QWidget *w = target; w; w = w->parentWidget()) {
            const QPointF local = w->mapFromGlobal(global);
            QNativeGestureEvent e(type, device, 2, local, local, global, value, QPointF());
            e.setAccepted(false);
            QApplication::sendEvent(w, &e);
            if (e.isAccepted())
                break;
        }
    };
    // The platform reports each step's change of the magnification; the steps multiply to the scale.
    send(Qt::BeginNativeGesture, 0);
    // perStep is the steps'th root of the scale, with the scale held at 0.01 or more: scale 2 in 2
    // steps gives about 1.414, sent as changes of 0.414 and then 0.586, which add up to the scale
    // minus 1.
    const double perStep = std::pow(std::max(scale, 0.01), 1.0 / steps);
    double magnification = 1.0;
    for (int i = 0; i < steps; ++i) {
        const double next = magnification * perStep;
        send(Qt::ZoomNativeGesture, next - magnification);
        magnification = next;
        pump(0);
    }
    send(Qt::EndNativeGesture, 0);
    pump(0);
    return std::nullopt;
}

void ViewerDriver::key(const QString &sequence)
{
    // Keys go to the window that has them: an alert open over the driven one.
    QWidget *modal = QApplication::activeModalWidget();
    // While a popup menu is open, keys go to the driven window's handle rather than to the alert.
    QWidget *window = modal && !QApplication::activePopupWidget() ? modal : &m_window;
    QTest::keySequence(window->windowHandle(), QKeySequence::fromString(sequence));
    pump(0);
}

void ViewerDriver::wait(int ms)
{
    pump(ms);
}

// --- Output -------------------------------------------------------------------------------

void ViewerDriver::flush()
{
    // The view is absent until the event has opened; until then only the shared writer is flushed.
    if (m_window.view())
        view().viewModel().flushPendingSaves();
    // The view model's pending saves go first, then everything queued on the shared ordered
    // writer.
    OrderedFileWriter::shared()->flushAll();
}

Json ViewerDriver::edit()
{
    // Flushes before reading, so what is reported has also been written.
    flush();
    ViewerViewModel &model = view().viewModel();
    Json out = editTimelineJson(model);
    // Whatever editTimelineJson put under "at" is replaced by an empty array.
    out["at"] = Json::array();
    // Beyond what vp-inspect timeline prints: the audio lanes' edit.
    const AudioMixSettings &a = model.audioSettings();
    // Missing fades become null, so each clip object has the same keys.
    auto clips = [](const std::vector<AudioSegment> &list) {
        Json items = Json::array();
        for (const AudioSegment &s : list) {
            Json item = Json::object();
            item["start"] = number(s.startOffset);
            item["duration"] = number(s.duration);
            item["playFrom"] = number(s.playFrom);
            item["volume"] = number(s.volume);
            item["fadeIn"] = s.fadeIn ? number(*s.fadeIn) : Json(nullptr);
            item["fadeOut"] = s.fadeOut ? number(*s.fadeOut) : Json(nullptr);
            items.push_back(std::move(item));
        }
        return items;
    };
    Json audio = Json::object();
    audio["voice"] = clips(a.voiceSegments);
    audio["sfx"] = clips(a.sfxSegments);
    // Music is null without a music URL; with one, only the file's name is reported, without its
    // folder, and keyframes become [time, volume] pairs.
    if (!a.musicURL.isEmpty()) {
        Json music = Json::object();
        music["file"] = json::fromQString(a.musicURL.fileName());
        music["startOffset"] = number(a.musicStartOffset);
        music["trimFront"] = number(a.musicTrimFront);
        music["trimEnd"] = number(a.musicTrimEnd);
        music["volume"] = number(a.musicVolume);
        music["fadeIn"] = number(a.musicFadeIn);
        music["fadeOut"] = number(a.musicFadeOut);
        music["ducking"] = a.musicDuckingEnabled;
        music["duckReduction"] = number(a.musicDuckReduction);
        Json keys = Json::array();
        for (const MusicVolumeKeyframe &k : a.musicKeyframes)
            keys.push_back(Json::array({number(k.time), number(k.volume)}));
        music["keyframes"] = keys;
        audio["music"] = music;
    } else {
        audio["music"] = nullptr;
    }
    out["audio"] = audio;
    return out;
}

Json ViewerDriver::state()
{
    ViewerView &v = view();
    ViewerViewModel &model = v.viewModel();
    EditTimeline *timeline = v.editTimeline();
    Json out = Json::object();
    out["playhead"] = seconds(model.currentTime());
    out["zoom"] = v.timelineZoom();
    out["trimMode"] = v.isTrimModeEnabled();
    Json window = Json::array();
    window.push_back(seconds(timeline->viewState().window.start));
    window.push_back(seconds(timeline->viewState().window.end));
    out["visibleWindow"] = window;
    const EditState &edit = model.editState();
    out["inPoint"] = optionalSeconds(edit.inPoint);
    out["outPoint"] = optionalSeconds(edit.outPoint);
    out["trimmingCutIndex"] = optionalInt(v.previews().trimmingCutIndex());
    out["slippingSegmentIdx"] = optionalInt(v.previews().slippingSegmentIdx());
    out["activeCamera"] = json::fromQString(model.activeCameraLabel());
    out["gestureInProgress"] = timeline->gestureInProgress();
    const auto plate = v.plateOverlay()->markingState().activeTrackID;
    // The active plate track's id without braces, or null when none is active.
    out["plateSelection"] = plate ? json::fromQString(plate->toString(QUuid::WithoutBraces)) : Json(nullptr);
    Json panels = Json::object();
    panels["audio"] = v.showAudioPanel;
    panels["lut"] = v.showLUTPanel;
    panels["plates"] = model.markingPlates();
    panels["sheet"] = m_window.presentedSheet() ? Json(true) : Json(false);
    out["panels"] = panels;
    Json menu = Json::array();
    // The open menu's action texts come as they are, '&' included, with separators left out;
    // elements() strips the '&' through rectJson.
    if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        for (QAction *action : popup->actions())
            if (!action->isSeparator())
                menu.push_back(json::fromQString(action->text()));
    out["menu"] = menu;
    out["alerts"] = alerts();
    return out;
}

Json ViewerDriver::alerts()
{
    Json out = Json::array();
    // One object per modal window over the driven one, in modalWindowsOver's order, so the last is
    // the one taking input. Message boxes give their text and informative text, other windows
    // their title and an empty informative text; only visible buttons with text are listed,
    // without '&'.
    for (QWidget *modal : modalWindowsOver(m_window)) {
        Json alert = Json::object();
        const auto *box = qobject_cast<QMessageBox *>(modal);
        alert["text"] = json::fromQString(box ? box->text() : modal->windowTitle());
        alert["informativeText"] = json::fromQString(box ? box->informativeText() : QString());
        Json buttons = Json::array();
        for (const QAbstractButton *b : modal->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                buttons.push_back(json::fromQString(b->text().remove(QLatin1Char('&'))));
        alert["buttons"] = buttons;
        out.push_back(std::move(alert));
    }
    return out;
}

QPointF ViewerDriver::toWindow(const QWidget *widget, const QRectF &rect) const
{
    // The widget's origin in window coordinates plus the rectangle's top-left; mapTo needs the
    // driven window to be one of the widget's ancestors.
    return QPointF(widget->mapTo(&m_window, QPoint(0, 0))) + rect.topLeft();
}

Json ViewerDriver::elements()
{
    Json out = Json::array();
    ViewerView &v = view();
    // Null or hidden widgets and empty rectangles are left out, so only what can be hit gets a
    // name.
    auto add = [&](const QString &name, const QWidget *widget, const QRectF &rect) {
        if (!widget || !widget->isVisible() || rect.isEmpty())
            return;
        out.push_back(rectJson(name, QRectF(toWindow(widget, rect), rect.size())));
    };
    EditTimeline *t = v.editTimeline();
    add(QStringLiteral("timeline"), t, QRectF(t->rect()));
    add(QStringLiteral("timeline.minimap"), t, t->minimapRect());
    add(QStringLiteral("timeline.ruler"), t, t->rulerRect());
    add(QStringLiteral("timeline.track"), t, t->trackRect());
    static const char *const kLanes[] = {"voice", "sfx", "music"};
    // Lane rows past the third are all named "other", and element() finds only the first of equal
    // names.
    for (size_t i = 0; i < t->laneRows().size(); ++i)
        add(QStringLiteral("timeline.lane.") + QString::fromLatin1(i < 3 ? kLanes[i] : "other"), t,
            t->laneRect(i));
    if (t->isVisible()) {
        const TimelineMapping m = t->mapping();
        const double W = t->width();
        const QRectF track = t->trackRect();
        // Each segment's block is at least one point wide, so a segment too narrow to see still
        // has a target.
        for (const videotrack::Block &b : videotrack::blocks(m, t->inputs().plateTracks, W))
            add(QStringLiteral("timeline.segment.%1").arg(b.index), t,
                QRectF(track.left() + b.x, track.top(), std::max(b.visibleWidth, 1.0), track.height()));
        // Trim handles exist only in trim mode; their frames are relative to the track's top-left.
        if (t->inputs().isTrimModeEnabled)
            for (const videotrack::TrimHandle &h : videotrack::trimHandles(m, W))
                add(QStringLiteral("timeline.segment.%1.%2Handle")
                        .arg(h.segment)
                        .arg(h.trailing ? QStringLiteral("trailing") : QStringLiteral("leading")),
                    t, h.frame.translated(track.topLeft()));
        if (const auto layer = videotrack::inOutLayer(m, t->inputs().exportInPoint,
                                                      t->inputs().exportOutPoint, W, track.height())) {
            // Each in or out handle is an 8-point-wide strip centred on its x, across the track's
            // height.
            if (layer->inHandleX)
                add(QStringLiteral("timeline.in"), t,
                    QRectF(*layer->inHandleX - 4, track.top(), 8, track.height()));
            if (layer->outHandleX)
                add(QStringLiteral("timeline.out"), t,
                    QRectF(*layer->outHandleX - 4, track.top(), 8, track.height()));
        }
        const TimelineInputs &in = t->inputs();
        const LaneTimeWindow lane = laneTimeWindow(m);
        // Each clip, its trim edges' middle and its fade handles, where the lanes draw them.
        auto clips = [&](const QString &name, size_t row, const std::vector<AudioSegment> &segments) {
            const QRectF r = t->laneRect(row);
            if (r.isEmpty())
                return;
            for (size_t i = 0; i < segments.size(); ++i) {
                const AudioClipGeometry g =
                    audioClipGeometry(effectiveAudioClipValues(segments[i], {}), lane, W, r.height());
                const QPointF at = r.topLeft() + QPointF(g.x, g.y);
                const QString clip = QStringLiteral("timeline.lane.%1.clip.%2").arg(name).arg(i);
                add(clip, t, QRectF(at, QSizeF(g.width, g.height)));
                // Fade handles are 12-point squares centred on the fade's x at the clip's volume
                // line.
                add(clip + QStringLiteral(".fadeIn"), t,
                    QRectF(at + QPointF(g.fadeInX - 6, g.volumeY - 6), QSizeF(12, 12)));
                add(clip + QStringLiteral(".fadeOut"), t,
                    QRectF(at + QPointF(g.fadeOutX - 6, g.volumeY - 6), QSizeF(12, 12)));
            }
        };
        clips(QStringLiteral("voice"), 0, in.voiceSegments);
        clips(QStringLiteral("sfx"), 1, in.sfxSegments);
        // The music lane gets a clip only when it has a waveform; its span comes from the start
        // offset, lead-in, trims, the waveform's duration and the lane's duration.
        if (const QRectF r = t->laneRect(2); !r.isEmpty() && in.musicWaveform) {
            const MusicLaneGeometry g{lane, W, r.height()};
            const MusicClipSpan span =
                musicClipSpan(in.musicStartOffset, in.musicLeadIn, in.musicTrimFront, in.musicTrimEnd,
                              in.musicWaveform->duration, lane.duration);
            const auto [left, right] = g.clipEdges(span.start, span.end(lane.duration) - span.start);
            add(QStringLiteral("timeline.lane.music.clip"), t,
                QRectF(r.left() + left, r.top(), right - left, r.height()));
            const auto [fadeIn, fadeOut] = g.fadeHandleXs(span, in.musicFadeIn, in.musicFadeOut);
            const double y = r.top() + g.volumeY(in.musicVolume);
            add(QStringLiteral("timeline.lane.music.fadeIn"), t,
                QRectF(r.left() + fadeIn - 6, y - 6, 12, 12));
            add(QStringLiteral("timeline.lane.music.fadeOut"), t,
                QRectF(r.left() + fadeOut - 6, y - 6, 12, 12));
        }
    }
    // Reads tiles 0 to 5 of the camera strip, one element per tile, named by its label.
    if (CameraStripView *strip = v.cameraStrip())
        for (int i = 0; i < 6; ++i)
            add(QStringLiteral("camera.") + strip->tiles()[size_t(i)].label, strip,
                QRectF(strip->tileRect(i)));
    if (MiniMapControl *map = v.miniMapControl()) {
        add(QStringLiteral("miniMap"), map, QRectF(map->rect()));
        QWidget *recentre = map->recentreButton();
        add(QStringLiteral("miniMap.recentre"), recentre, QRectF(recentre->rect()));
    }
    add(QStringLiteral("mainView"), static_cast<QWidget *>(v.mainVideoView()),
        QRectF(QPointF(), QSizeF(static_cast<QWidget *>(v.mainVideoView())->size())));
    if (ViewerControlBar *bar = v.controlBar())
        for (ViewerControlBar::Command c : kCommands)
            if (QAbstractButton *b = bar->button(c))
                add(QStringLiteral("controlBar.") + QString::fromLatin1(commandName(c)), b,
                    QRectF(b->rect()));
    if (AudioMixPanelView *panel = v.audioPanel()) {
        add(QStringLiteral("audioPanel"), static_cast<QWidget *>(panel),
            QRectF(static_cast<QWidget *>(panel)->rect()));
        for (QAbstractButton *b : static_cast<QWidget *>(panel)->findChildren<QAbstractButton *>()) {
            // Audio panel buttons are named by their text, or by their tooltip when the text is
            // empty; buttons with neither are left out.
            const QString label = !b->text().isEmpty() ? b->text() : b->toolTip();
            if (!label.isEmpty())
                add(QStringLiteral("audioPanel.") + label, b, QRectF(b->rect()));
        }
    }
    // The alert that takes input, and its buttons.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != &m_window) {
        // The alert's origin is taken relative to the driven window through global coordinates, so
        // its rectangles share the coordinates that landing() takes; they skip add, since the
        // alert is not inside the window.
        const QPointF origin =
            QPointF(modal->mapToGlobal(QPoint(0, 0))) - QPointF(m_window.mapToGlobal(QPoint(0, 0)));
        out.push_back(rectJson(QStringLiteral("alert"), QRectF(origin, QSizeF(modal->size()))));
        for (const QAbstractButton *b : modal->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                out.push_back(
                    rectJson(QStringLiteral("alert.") + b->text(),
                             QRectF(origin + QPointF(b->mapTo(modal, QPoint(0, 0))), QSizeF(b->size()))));
    }
    if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        for (QAction *action : popup->actions())
            if (!action->isSeparator()) {
                // Each action's rectangle from actionGeometry, mapped into window coordinates the
                // same way as the alert's.
                const QRect r = popup->actionGeometry(action);
                const QPointF at =
                    QPointF(popup->mapToGlobal(r.topLeft())) - QPointF(m_window.mapToGlobal(QPoint(0, 0)));
                out.push_back(
                    rectJson(QStringLiteral("menu.") + action->text(), QRectF(at, QSizeF(r.size()))));
            }
    return out;
}

std::optional<QRectF> ViewerDriver::element(const QString &name)
{
    // Builds the whole list on each call and takes the first element whose name matches exactly,
    // or nullopt when none does.
    for (const Json &item : elements())
        if (json::toQString(item["name"]) == name)
            return QRectF(item["x"].get<double>(), item["y"].get<double>(), item["width"].get<double>(),
                          item["height"].get<double>());
    return std::nullopt;
}

// --- Scripts ------------------------------------------------------------------------------

std::optional<QString> ViewerDriver::run(const QString &lineText)
{
    // Blank lines and lines starting with '#' do nothing.
    const QString line = lineText.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return std::nullopt;
    QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = w.takeFirst();
    // `at` indexes w after the command word has been taken off.
    int at = 0; // the next word
    // Accepts only finite numbers, so "inf" and "nan" are refused.
    auto num = [](const QString &s, double &v) {
        bool ok = false;
        v = s.toDouble(&ok);
        return ok && std::isfinite(v);
    };
    // A position: "X Y", or one word "@NAME[@FX,FY][+DX,DY]" for the point at the fractions of a
    // named element's rectangle (its centre by default), moved by DX, DY points.
    std::optional<QString> pointError;
    auto point = [&](QPointF &p) {
        if (at < w.size() && w[at].startsWith(QLatin1Char('@'))) {
            QString word = w[at++].mid(1);
            QPointF offset, fraction(0.5, 0.5);
            const qsizetype plus = word.indexOf(QLatin1Char('+'));
            auto pair = [&](const QString &text, QPointF &out) {
                const QStringList xy = text.split(QLatin1Char(','));
                double x = 0, y = 0;
                if (xy.size() != 2 || !num(xy[0], x) || !num(xy[1], y))
                    return false;
                out = QPointF(x, y);
                return true;
            };
            if (plus >= 0) {
                if (!pair(word.mid(plus + 1), offset)) {
                    pointError = QStringLiteral("bad offset in @") + word;
                    return false;
                }
                word.truncate(plus);
            }
            const qsizetype fractionAt = word.indexOf(QLatin1Char('@'));
            if (fractionAt >= 0) {
                if (!pair(word.mid(fractionAt + 1), fraction)) {
                    pointError = QStringLiteral("bad fractions in @") + word;
                    return false;
                }
                word.truncate(fractionAt);
            }
            const std::optional<QRectF> r = element(word);
            if (!r) {
                pointError = QStringLiteral("no element named ") + word;
                return false;
            }
            p = r->topLeft() + QPointF(r->width() * fraction.x(), r->height() * fraction.y()) + offset;
            return true;
        }
        double x = 0, y = 0;
        // Plain coordinates need two finite numbers; a failure here leaves pointError empty, so
        // needs() reports the usage.
        if (w.size() < at + 2 || !num(w[at], x) || !num(w[at + 1], y))
            return false;
        at += 2;
        p = QPointF(x, y);
        return true;
    };
    // A failed "@" word's own error wins over the command's usage text.
    auto needs = [&](const QString &usage) { return pointError ? *pointError : usage; };
    // The trailing words: an optional "steps N", modifiers, and "double" where allowed.
    int steps = 10;
    QString mods;
    // Reads the words from `at` to the end. "double" counts only when twice is given, as for
    // click, and a word counts as modifiers when parseMods accepts it, once per line; pinch lowers
    // the default of 10 steps to 5 before calling.
    auto trailing = [&](bool *twice) -> std::optional<QString> {
        for (int i = at; i < w.size(); ++i) {
            if (w[i] == u"steps") {
                bool ok = false;
                // "steps" with no number after it reads as 0 and is refused.
                steps = i + 1 < w.size() ? w[i + 1].toInt(&ok) : 0;
                if (!ok || steps < 1 || steps > 10000)
                    return QStringLiteral("steps needs a whole number from 1 to 10000");
                ++i;
            } else if (twice && w[i] == u"double") {
                *twice = true;
            } else if (parseMods(w[i])) {
                if (!mods.isEmpty())
                    return QStringLiteral("modifiers given twice: ") + w[i];
                mods = w[i];
            } else {
                return QStringLiteral("unknown word: ") + w[i];
            }
        }
        return std::nullopt;
    };
    QPointF p, q;
    if (command == u"press" || command == u"move" || command == u"release") {
        if (!point(p))
            return needs(command + QStringLiteral(" needs X Y"));
        if (auto e = trailing(nullptr))
            return e;
        if (command == u"press")
            return press(p, mods);
        if (command == u"move")
            return move(p, mods);
        return release(p, mods);
    } else if (command == u"drag") {
        if (!point(p) || !point(q))
            return needs(QStringLiteral("drag needs X0 Y0 X1 Y1"));
        if (auto e = trailing(nullptr))
            return e;
        return drag(p, q, steps, mods);
    } else if (command == u"click") {
        bool twice = false;
        if (!point(p))
            return needs(QStringLiteral("click needs X Y"));
        if (auto e = trailing(&twice))
            return e;
        return click(p, mods, twice);
    } else if (command == u"wheel") {
        double dx = 0, dy = 0;
        if (!point(p))
            return needs(QStringLiteral("wheel needs X Y DX DY"));
        // After the point, wheel takes DX DY as the angle delta.
        if (w.size() < at + 2 || !num(w[at], dx) || !num(w[at + 1], dy))
            return QStringLiteral("wheel needs X Y DX DY");
        at += 2;
        if (auto e = trailing(nullptr))
            return e;
        return wheel(p, QPointF(dx, dy), mods);
    } else if (command == u"pinch") {
        double scale = 0;
        if (!point(p))
            return needs(QStringLiteral("pinch needs X Y SCALE"));
        if (at >= w.size() || !num(w[at], scale) || scale <= 0)
            return QStringLiteral("pinch needs X Y SCALE (a positive factor)");
        ++at;
        steps = 5;
        if (auto e = trailing(nullptr))
            return e;
        // Modifier words parse, but pinch refuses them.
        if (!mods.isEmpty())
            return QStringLiteral("pinch takes no modifiers");
        return pinch(p, scale, steps);
    } else if (command == u"key") {
        // key takes exactly one word, so the sequence has no spaces; a sequence whose first key is
        // unknown is refused.
        if (w.size() != 1 || QKeySequence::fromString(w[0]).isEmpty() ||
            QKeySequence::fromString(w[0])[0].key() == Qt::Key_unknown)
            return QStringLiteral("key needs one key sequence, e.g. Ctrl+Z");
        key(w[0]);
    } else if (command == u"wait") {
        double ms = 0;
        if (w.size() != 1 || !num(w[0], ms) || ms < 0 || ms > 600000)
            return QStringLiteral("wait needs milliseconds (0...600000)");
        // int() drops any fraction of a millisecond.
        wait(int(ms));
    } else if (command == u"shot") {
        // The path comes from the line itself rather than from the split words, so spaces inside
        // it survive.
        const QString path = line.mid(command.size()).trimmed();
        if (path.isEmpty())
            return QStringLiteral("shot needs a file");
        // A 50 ms pump lets pending repaints land before the grab.
        pump(50);
        if (!m_window.grab().toImage().save(path, "PNG"))
            return QStringLiteral("cannot write ") + path;
    } else if (command == u"print") {
        Json value;
        if (w.size() == 1 && w[0] == u"edit")
            value = edit();
        else if (w.size() == 1 && w[0] == u"state")
            value = state();
        else if (w.size() == 1 && w[0] == u"elements")
            value = elements();
        else if (w.size() == 1 && w[0] == u"alerts")
            value = alerts();
        else
            return QStringLiteral("print needs edit, state, elements or alerts");
        // With no output set, the value is built and dropped; "print edit" still flushes.
        if (m_out)
            m_out(QString::fromUtf8(json::dump(value)));
    } else {
        return QStringLiteral("unknown command: ") + command;
    }
    return std::nullopt;
}

std::optional<ScriptError> ViewerDriver::runScript(const QString &script)
{
    // The script stops at the first failing line, numbered from 1 in the error; a trailing '\r'
    // from CRLF text is dropped.
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (auto error = run(line))
            return ScriptError{i + 1, *error};
    }
    return std::nullopt;
}

// --- Opening ------------------------------------------------------------------------------

DrivenViewer::~DrivenViewer()
{
    // Pending saves are flushed while the window and its view still exist. The driver goes before
    // the window it refers to, and the writer is flushed again for anything queued during teardown
    // before the defaults are synced to their copy.
    if (m_window && m_window->view())
        m_driver->flush();
    m_driver.reset();
    m_window.reset();
    OrderedFileWriter::shared()->flushAll();
    if (m_defaults)
        m_defaults->sync();
}

std::unique_ptr<DrivenViewer> DrivenViewer::open(const QString &folder, const QString &settings, QSize size,
                                                 QString *error)
{
    // Sets the message only when `error` is given, and returns null.
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return std::unique_ptr<DrivenViewer>();
    };
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("not a folder: ") + folder);
    std::unique_ptr<DrivenViewer> d(new DrivenViewer);
    if (!d->m_scratch.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // The settings are read from a copy, so driving changes no one's settings.
    const QString copy = d->m_scratch.filePath(QStringLiteral("defaults.json"));
    // With no settings path nothing is copied, and UserDefaults still gets the copy's path.
    if (!settings.isEmpty() && !QFile::copy(settings, copy))
        return fail(QStringLiteral("cannot read settings: ") + settings);
    d->m_defaults = std::make_unique<UserDefaults>(copy);
    d->m_window = std::make_unique<ViewerWindow>(folder, *d->m_defaults, AppPools::current());
    // The window gets a one-event library built on the opened folder.
    const ClipModel clip = ClipModel::make(folder, false, false, std::nullopt, VolumeLayout());
    d->m_window->attachLibrary(std::make_unique<DriveLibrary>(clip), clip);
    d->m_window->resize(size);
    d->m_window->show();
    QElapsedTimer timer;
    timer.start();
    // A deadline for an event that cannot open, not a measure: under a sanitizer on a busy
    // machine a healthy open takes tens of seconds.
    while (!d->m_window->view()) {
        // 120000 ms checked between 5 ms pumps.
        if (timer.elapsed() > 120000)
            return fail(QStringLiteral("the event did not open"));
        pump(5);
    }
    // Makes the driven window the active one, so keyboard focus and key events go to it.
    QApplication::setActiveWindow(d->m_window.get());
    // The first frames, the layout and the window's own start-up steps (it takes the keyboard
    // focus again 300 ms after it shows, which would cancel a drag under way) settle before the
    // first input.
    pump(800);
    // The driver is made only once the view exists, since view() dereferences it.
    d->m_driver = std::make_unique<ViewerDriver>(*d->m_window);
    return d;
}

void DrivenViewer::setOutput(std::function<void(const QString &)> out)
{
    // Needs a DrivenViewer returned by open, where m_driver is set.
    m_driver->setOutput(std::move(out));
}

} // namespace vpdrive
