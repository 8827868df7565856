/*
 * Builds the video track's right-click menu, as data, for the segment under the pointer. The
 * pointer's x, clamped to the row, is mapped to a timeline time and then to a segment. Each item's
 * action captures its callback and the segment id or value by copy, and checks for an empty
 * callback only when it runs. Camera and speed items that match the segment's current value are
 * checked and disabled. Plate items list only the active camera's tracks: a single track gets one
 * item, and several get a submenu.
 */
#include "ui/timeline/SegmentMenu.h"

#include <algorithm>
#include <cmath>

namespace segmentmenu
{

// Built once. The same list feeds both the Speed submenu and the "Set All Segments to…" submenu,
// in ascending order.
const std::vector<SpeedPreset> &speedPresets()
{
    static const std::vector<SpeedPreset> kPresets = {
        {"0.25x", "0.25x", 0.25f}, {"0.5x", "0.5x", 0.5f},
        {"0.75x", "0.75x", 0.75f}, {"Normal", "Normal (1x)", 1.0f},
        {"1.5x", "1.5x", 1.5f},    {"2x", "2x", 2.0f},
        {"3x", "3x", 3.0f},        {"4x", "4x", 4.0f},
        {"8x", "8x", 8.0f},        {"10x", "10x", 10.0f},
        {"12x", "12x", 12.0f},     {"16x", "16x", 16.0f}};
    return kPresets;
}

namespace
{

QString segmentMenuKeyframes(size_t n)
{
    // Example: 1 gives "1 keyframe", while 0 and 3 give "0 keyframes" and "3 keyframes".
    return QString::number(n) + QStringLiteral(" keyframe") + (n == 1 ? QString() : QStringLiteral("s"));
}

TimelineMenuItem segmentMenuItem(const QString &title, std::function<void()> action)
{
    TimelineMenuItem item;
    item.title = title;
    item.action = std::move(action);
    return item;
}

} // namespace

TimelineMenu build(const TimelineInputs &in, const TimelineCallbacks &cb, const TimelineMapping &m,
                   const QPointF &point, double width)
{
    // A point left of the row, such as x = -5, maps to 0, and one past the right edge maps to
    // width, so the first or last segment is still found.
    const double x = std::clamp(point.x(), 0.0, width);
    const auto index = m.segmentAtTimelineTime(m.trackTime(x, width));
    // An empty menu means no menu is shown.
    if (!index)
        return {};
    // The segment is copied, so the items do not depend on the inputs after build() returns.
    const EditSegment segment = in.segments[size_t(*index)];
    const QUuid id = segment.id;
    TimelineMenu menu;

    for (const QString &camera : in.availableCameras) {
        auto item = segmentMenuItem(camera, [f = cb.onChangeCamera, id, camera] {
            if (f)
                f(id, camera);
        });
        // Choosing the current camera again is prevented by disabling its item.
        if (camera == segment.cameraLabel) {
            item.checked = true;
            item.enabled = false;
        }
        menu.push_back(std::move(item));
    }
    menu.push_back(TimelineMenuItem::makeSeparator());

    TimelineMenuItem speed;
    speed.title = QStringLiteral("Speed");
    for (const SpeedPreset &preset : speedPresets()) {
        const float value = preset.value;
        auto item = segmentMenuItem(QString::fromUtf8(preset.label), [f = cb.onChangeSpeed, id, value] {
            if (f)
                f(id, value);
        });
        // The comparison uses a tolerance of 0.01. For example, a speed of 0.999 still marks
        // "Normal", and 1.5 marks "1.5x".
        if (std::fabs(double(value) - double(segment.speed)) < 0.01) {
            item.checked = true;
            item.enabled = false;
        }
        speed.children.push_back(std::move(item));
    }
    speed.children.push_back(TimelineMenuItem::makeSeparator());
    // This submenu applies a preset to every segment. None of its items is checked or disabled.
    TimelineMenuItem all;
    all.title = QStringLiteral("Set All Segments to\u2026");
    for (const SpeedPreset &preset : speedPresets()) {
        const float value = preset.value;
        all.children.push_back(
            segmentMenuItem(QString::fromUtf8(preset.allLabel), [f = cb.onSetAllSpeeds, value] {
                if (f)
                    f(value);
            }));
    }
    speed.children.push_back(std::move(all));
    // Offered only when at least one segment's speed is not exactly 1.
    if (std::any_of(in.segments.begin(), in.segments.end(),
                    [](const EditSegment &s) { return s.speed != 1.0f; }))
        speed.children.push_back(
            segmentMenuItem(QStringLiteral("Reset All to 1\u00D7"), [f = cb.onResetAllSpeeds] {
                if (f)
                    f();
            }));
    menu.push_back(std::move(speed));
    menu.push_back(TimelineMenuItem::makeSeparator());

    auto addEdit = segmentMenuItem(QStringLiteral("Add Edit"), [f = cb.onAddEdit] {
        if (f)
            f();
    });
    addEdit.shortcut = QStringLiteral("Ctrl+B");
    menu.push_back(std::move(addEdit));
    // With fewer than two segments, both Delete Segment and Remove All Edits stay visible but
    // disabled.
    const bool several = in.segments.size() >= 2;
    auto remove = segmentMenuItem(QStringLiteral("Delete Segment"), [f = cb.onDeleteSegment, id] {
        if (f)
            f(id);
    });
    remove.enabled = several;
    menu.push_back(std::move(remove));
    auto reset = segmentMenuItem(QStringLiteral("Remove All Edits"), [f = cb.onResetAllEdits] {
        if (f)
            f();
    });
    reset.shortcut = QStringLiteral("Ctrl+Shift+X");
    reset.enabled = several;
    menu.push_back(std::move(reset));

    // Only plate tracks whose camera is the active camera are listed; other cameras' plates are
    // left out of the menu.
    std::vector<PlateTrack> tracks;
    for (const PlateTrack &t : in.plateTracks)
        if (t.cameraLabel == in.activeCameraLabel)
            tracks.push_back(t);
    if (tracks.empty())
        return menu;
    menu.push_back(TimelineMenuItem::makeSeparator());
    // Example: one track with 3 keyframes gives the item "Remove License Plate (3 keyframes)".
    if (tracks.size() == 1) {
        menu.push_back(segmentMenuItem(QStringLiteral("Remove License Plate (") +
                                           segmentMenuKeyframes(tracks[0].keyframes.size()) +
                                           QLatin1Char(')'),
                                       [f = cb.onDeletePlate, plate = tracks[0].id] {
                                           if (f)
                                               f(plate);
                                       }));
        return menu;
    }
    TimelineMenuItem plates;
    plates.title = QStringLiteral("Remove License Plate");
    std::vector<QUuid> ids;
    // Plates are numbered from 1, in the order of plateTracks.
    for (size_t k = 0; k < tracks.size(); ++k) {
        ids.push_back(tracks[k].id);
        plates.children.push_back(
            segmentMenuItem(QStringLiteral("Plate ") + QString::number(k + 1) + QStringLiteral(" (") +
                                segmentMenuKeyframes(tracks[k].keyframes.size()) + QLatin1Char(')'),
                            [f = cb.onDeletePlate, plate = tracks[k].id] {
                                if (f)
                                    f(plate);
                            }));
    }
    plates.children.push_back(TimelineMenuItem::makeSeparator());
    plates.children.push_back(
        segmentMenuItem(QStringLiteral("Remove All Plates on This Camera"), [f = cb.onDeletePlate, ids] {
            if (f)
                for (const QUuid &plate : ids)
                    f(plate);
        }));
    menu.push_back(std::move(plates));
    return menu;
}

} // namespace segmentmenu
