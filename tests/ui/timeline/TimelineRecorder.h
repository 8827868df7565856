/*
 * Fakes the timeline's owner for gesture tests. The constructor binds each TimelineCallbacks
 * member to a lambda; the setters write their value back into in, or into a field here, and the
 * others only add a line to log. context() bundles in, state and cb for the gesture functions, and
 * take() returns and clears the log between steps. Every lambda captures this, so the recorder
 * must stay where it was built: a copy's callbacks would still write into the original.
 */
#pragma once

#include "TimelineFixtures.h"

#include "ui/timeline/TimelineGesture.h"

#include <QString>
#include <QStringList>

// A recording fake of the timeline's owner: every callback appends one line to `log`, and the
// bindings write back into `in` as the viewer would (so the next event sees them).
struct TimelineRecorder {
    TimelineInputs in;
    TimelineViewState state;
    TimelineCallbacks cb;
    QStringList log;
    // These are stored by their callbacks but never logged, so a test reads them directly.
    std::optional<int> trimmingCutIndex, slippingSegmentIdx, trimFrameDelta;
    // Handed back by playerItemDuration whatever camera label is asked for; unset unless a test
    // sets it.
    std::optional<double> itemDuration; // every camera's player item

    // Up to 10 significant digits, so 10 s prints as 10 and 9.99 s as 9.99 in a log line.
    static QString t(const MediaTime &time) { return QString::number(time.seconds(), 'g', 10); }
    static QString t(const std::optional<MediaTime> &time)
    {
        // An absent time logs as none, as in the line skim none.
        return time ? t(*time) : QStringLiteral("none");
    }

    explicit TimelineRecorder(TimelineInputs inputs) : in(std::move(inputs))
    {
        cb.setSegments = [this](const std::vector<EditSegment> &s) {
            in.segments = s;
            log << QStringLiteral("segments");
        };
        // Unlike onScrollScrub, this setter moves in.currentTime, so later events start from the
        // new time.
        cb.setCurrentTime = [this](const MediaTime &time) {
            in.currentTime = time;
            log << QStringLiteral("time ") + t(time);
        };
        cb.setZoom = [this](double z) {
            in.zoom = z;
            log << QStringLiteral("zoom ") + QString::number(z);
        };
        cb.setExportInPoint = [this](const std::optional<MediaTime> &time) {
            in.exportInPoint = time;
            log << QStringLiteral("in ") + t(time);
        };
        cb.setExportOutPoint = [this](const std::optional<MediaTime> &time) {
            in.exportOutPoint = time;
            log << QStringLiteral("out ") + t(time);
        };
        cb.setTrimmingCutIndex = [this](std::optional<int> i) { trimmingCutIndex = i; };
        cb.setSlippingSegmentIdx = [this](std::optional<int> i) { slippingSegmentIdx = i; };
        cb.setTrimFrameDelta = [this](std::optional<int> i) { trimFrameDelta = i; };
        cb.playerItemDuration = [this](const QString &) { return itemDuration; };
        cb.onSkim = [this](const std::optional<MediaTime> &time) {
            log << QStringLiteral("skim ") + t(time);
        };
        cb.onScrollScrub = [this](const MediaTime &time) { log << QStringLiteral("scrub ") + t(time); };
        cb.onClearInOut = [this] { log << QStringLiteral("clearInOut"); };
        cb.onInOutDragBegin = [this] { log << QStringLiteral("inOutBegin"); };
        cb.onTrimBegin = [this] { log << QStringLiteral("trimBegin"); };
        cb.onTrimBoundary = [this](int cut, const MediaTime &time) {
            log << QStringLiteral("boundary %1 ").arg(cut) + t(time);
        };
        cb.onTrimTimelineHead = [this](const MediaTime &time) { log << QStringLiteral("head ") + t(time); };
        cb.onSegmentTrimming = [this](const EditSegment &s, const MediaTime &time) {
            log << QStringLiteral("trimming ") + s.cameraLabel + QLatin1Char(' ') + t(time);
        };
        cb.onDeleteSegment = [this](const QUuid &) { log << QStringLiteral("delete"); };
        cb.onChangeCamera = [this](const QUuid &, const QString &c) { log << QStringLiteral("camera ") + c; };
        cb.onChangeSpeed = [this](const QUuid &, float s) {
            log << QStringLiteral("speed ") + QString::number(s);
        };
        cb.onSetAllSpeeds = [this](float s) { log << QStringLiteral("all ") + QString::number(s); };
        cb.onResetAllSpeeds = [this] { log << QStringLiteral("resetSpeeds"); };
        cb.onAddEdit = [this] { log << QStringLiteral("addEdit"); };
        cb.onResetAllEdits = [this] { log << QStringLiteral("resetEdits"); };
        cb.onDeletePlate = [this](const QUuid &id) { log << QStringLiteral("plate ") + id.toString(); };
        cb.onAudioEditRequest = [this] { log << QStringLiteral("audioEdit"); };
    }

    TimelineGestureContext context() { return {in, state, cb}; }
    // std::exchange returns the lines so far and leaves log empty, so each step's lines are
    // checked on their own.
    QStringList take() { return std::exchange(log, {}); }
    // Counts only lines that match exactly, arguments included.
    int count(const QString &line) const { return int(log.count(line)); }
};
