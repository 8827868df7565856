// The edit timeline's section of ViewerView: its inputs from the model and this view's state,
// and every change it makes handed to the model's operations.
#include "ui/viewer/ViewerView.h"

#include "ui/common/MomentKindStyle.h"
#include "ui/timeline/EditTimeline.h"
#include "ui/timeline/TimelineLaneRows.h"
#include "ui/timeline/TimelineRuler.h"
#include "ui/viewer/PlateMarkingSession.h"
#include "ui/viewer/TimelineSection.h"
#include "ui/viewer/ViewerPreviewHost.h"
#include "viewer/AudioLaneEdits.h"
#include "viewer/MomentMarks.h"
#include "viewer/ViewerAudioFiles.h"
#include "viewer/ViewerMoments.h"
#include "viewer/ViewerViewModel.h"

#include <QPointer>

#include <utility>

// Wires the edit timeline to the view model and builds the inputs it draws. buildTimeline gives
// the timeline callbacks that hand each edit, seek, zoom, trim, audio and music change to the
// model or to this view. It also connects the model's audio, thumbnail and waveform signals, and
// setMoments the moments' changed signal, so the timeline is fed again. refreshTimeline rebuilds
// the whole TimelineInputs from model and view state each time. A trim shares state across calls:
// onTrimBegin opens m_trimGestureOpen and pushes undo, previewSegmentTrim moves one camera per
// drag event, and onGestureEnd closes the flag and realigns every camera.
void ViewerView::buildTimeline()
{
    m_timeline = new EditTimeline(this);
    m_timeline->setLaneRows(makeTimelineLaneRows());
    QPointer<ViewerView> self(this);
    ViewerViewModel *vm = m_viewModel.get();
    // Every callback runs on the GUI thread while the window lives: the timeline is its child.
    TimelineCallbacks cb;
    cb.setSegments = [vm](const std::vector<EditSegment> &s) { vm->setEditSegments(s); };
    cb.setCurrentTime = [vm](const MediaTime &t) { vm->seek(t); };
    cb.setZoom = [this](double z) { setTimelineZoom(z); };
    cb.setExportInPoint = [vm](const std::optional<MediaTime> &t) { vm->assignInPoint(t); };
    cb.setExportOutPoint = [vm](const std::optional<MediaTime> &t) { vm->assignOutPoint(t); };
    // Starting or ending a trim or slip changes what the main view and plate overlays show, so
    // both are redrawn at once.
    cb.setTrimmingCutIndex = [this](std::optional<int> i) {
        m_previews->setTrimmingCutIndex(i);
        refreshMainView();
        refreshPlateOverlays();
    };
    cb.setSlippingSegmentIdx = [this](std::optional<int> i) {
        m_previews->setSlippingSegmentIdx(i);
        refreshMainView();
        refreshPlateOverlays();
    };
    // Stored only; the next refresh carries it back in the inputs.
    cb.setTrimFrameDelta = [this](std::optional<int> n) { m_previews->setTrimFrameDelta(n); };
    cb.playerItemDuration = [vm](const QString &camera) {
        return vm->cameraRig().itemDurationSeconds(camera);
    };
    cb.thumbnailProvider = [vm](const EditSegment &s) { return vm->cachedThumbnail(s); };
    cb.requestThumbnail = [vm](const EditSegment &s) { vm->requestThumbnail(s); };
    cb.onDeleteSegment = [vm](const QUuid &id) { vm->deleteSegment(id); };
    cb.onChangeCamera = [vm](const QUuid &id, const QString &camera) { vm->setCamera(camera, id); };
    cb.onChangeSpeed = [vm](const QUuid &id, float speed) { vm->setSpeed(speed, id); };
    cb.onSetAllSpeeds = [vm](float speed) { vm->setSpeedForAll(speed); };
    cb.onResetAllSpeeds = [vm] { vm->resetAllSpeeds(); };
    cb.onAddEdit = [vm] { vm->splitAtPlayhead(); };
    cb.onResetAllEdits = [vm] { vm->resetEdits(); };
    cb.onDeletePlate = [this](const QUuid &id) { deleteTimelinePlate(id); };
    cb.onSkim = [vm](const std::optional<MediaTime> &t) { vm->skim(t); };
    cb.onScrollScrub = [this](const MediaTime &t) { scrollScrub(t); };
    cb.onClearInOut = [vm] { vm->clearInOut(); };
    // One in/out undo entry per drag, and saves held until onGestureEnd releases them.
    cb.onInOutDragBegin = [vm] {
        vm->pushInOutUndo();
        vm->holdInOutSaves(true);
    };
    cb.onSegmentTrimming = [this](const EditSegment &s, const MediaTime &t) { previewSegmentTrim(s, t); };
    // The segments' undo entry is pushed at the drag's start, before any moveCut or
    // trimTimelineHead it brings.
    cb.onTrimBegin = [this, vm] {
        m_trimGestureOpen = true;
        vm->pushSegmentsUndo();
    };
    cb.onTrimBoundary = [vm](int cut, const MediaTime &t) { vm->moveCut(cut, t); };
    cb.onTrimTimelineHead = [vm](const MediaTime &t) { vm->trimTimelineHead(t); };
    cb.onGestureEnd = [this, vm] {
        vm->holdInOutSaves(false);
        // onGestureEnd closes in/out drags too; std::exchange reads and clears the flag, so
        // trimGestureEnded runs once per trim and never after an in/out drag.
        if (std::exchange(m_trimGestureOpen, false))
            trimGestureEnded();
    };
    cb.onAudioEditRequest = [this] { setShowAudioPanel(true); };
    cb.onAudioGestureBegin = [vm] { vm->audioMix().beginGesture(); };
    cb.onAudioGestureEnd = [vm] { vm->audioMix().endGesture(); };
    cb.onVoiceSegmentChange = [vm](const QUuid &id, double start, double duration, double playFrom) {
        vm->audioClips().updateVoiceSegment(id, start, duration, playFrom);
    };
    cb.onVoiceVolumeChange = [vm](const QUuid &id, double v) {
        vm->audioClips().setVoiceSegmentVolume(id, v);
    };
    cb.onVoiceFadeInChange = [vm](const QUuid &id, double s) {
        // Each fade callback passes nullopt for the other side, so only one fade changes.
        vm->audioClips().setVoiceSegmentFades(id, s, std::nullopt);
    };
    cb.onVoiceFadeOutChange = [vm](const QUuid &id, double s) {
        vm->audioClips().setVoiceSegmentFades(id, std::nullopt, s);
    };
    cb.onSfxSegmentChange = [vm](const QUuid &id, double start, double duration, double playFrom) {
        vm->audioClips().updateSfxSegment(id, start, duration, playFrom);
    };
    cb.onSfxVolumeChange = [vm](const QUuid &id, double v) { vm->audioClips().setSfxSegmentVolume(id, v); };
    cb.onSfxFadeInChange = [vm](const QUuid &id, double s) {
        vm->audioClips().setSfxSegmentFades(id, s, std::nullopt);
    };
    cb.onSfxFadeOutChange = [vm](const QUuid &id, double s) {
        vm->audioClips().setSfxSegmentFades(id, std::nullopt, s);
    };
    // Music settings are set through member pointers on the mix, one field per callback.
    cb.onMusicOffsetChange = [vm](double v) { vm->audioMix().set(&AudioMixSettings::musicStartOffset, v); };
    cb.onMusicTrimChange = [vm](double v) { vm->audioMix().set(&AudioMixSettings::musicTrimEnd, v); };
    cb.onMusicTrimFrontChange = [vm](double v) { vm->audioMix().set(&AudioMixSettings::musicTrimFront, v); };
    cb.onMusicVolumeChange = [vm](double v) { vm->audioMix().set(&AudioMixSettings::musicVolume, v); };
    cb.onMusicFadeInChange = [vm](double v) { vm->audioMix().set(&AudioMixSettings::musicFadeIn, v); };
    cb.onMusicFadeOutChange = [vm](double v) { vm->audioMix().set(&AudioMixSettings::musicFadeOut, v); };
    cb.onMusicKeyframesChange = [vm](const std::vector<MusicVolumeKeyframe> &k) {
        vm->audioMix().setMusicKeyframes(k);
    };
    cb.onMusicDuckReductionChange = [vm](double v) {
        vm->audioMix().set(&AudioMixSettings::musicDuckReduction, v);
    };
    m_timeline->setCallbacks(std::move(cb));

    connect(vm, &ViewerViewModel::audioSettingsChanged, this, &ViewerView::refreshTimeline);
    // Thumbnails are not part of the inputs but come through thumbnailProvider, so a ready one
    // needs only a repaint.
    connect(&vm->thumbnails(), &SegmentThumbnails::thumbnailReady, m_timeline,
            [this] { m_timeline->update(); });
    ViewerAudioFiles &files = vm->audioFiles();
    connect(&files, &ViewerAudioFiles::musicWaveformChanged, this, &ViewerView::refreshTimeline);
    connect(&files, &ViewerAudioFiles::laneWaveformsChanged, this, &ViewerView::refreshTimeline);
}

void ViewerView::setMoments(ViewerMoments *moments)
{
    // Stops the old moments refreshing this view; QPointer also drops a set that is destroyed.
    if (m_moments)
        disconnect(m_moments, nullptr, this, nullptr);
    m_moments = moments;
    if (m_moments)
        connect(m_moments, &ViewerMoments::changed, this, &ViewerView::refreshTimeline);
    // Once now, so the marks appear or vanish without waiting for a change.
    refreshTimeline();
}

std::vector<MomentMark> ViewerView::momentMarks() const
{
    if (!m_moments)
        return {};
    // Without moments this is empty: no marks on the ruler, and the moment keys only pause.
    return momentmarks::place(m_viewModel->editState(), m_moments->moments());
}

TimelineInputs ViewerView::timelineInputs() const
{
    const ViewerViewModel &vm = *m_viewModel;
    TimelineInputs in;
    in.segments = vm.editSegments();
    in.currentTime = playheadTime();
    in.duration = vm.duration();
    in.sourceDuration = vm.sourceDuration();
    in.isTrimModeEnabled = m_trimMode;
    in.zoom = m_timelineZoom;
    // Before the preview host exists the trim and slip fields stay unset.
    if (m_previews) {
        in.trimmingCutIndex = m_previews->trimmingCutIndex();
        in.slippingSegmentIdx = m_previews->slippingSegmentIdx();
        in.trimFrameDelta = m_previews->trimFrameDelta();
    }
    const QStringList labels = vm.cameraRig().labels();
    in.availableCameras = timelinesection::availableCameras(labels);
    for (const QString &label : labels)
        in.cameraFrameRates.insert(label, vm.frameRate(label));
    in.plateTracks = vm.plateTracks();
    in.activeCameraLabel = vm.activeCameraLabel();
    in.exportInPoint = vm.inPoint();
    in.exportOutPoint = vm.outPoint();
    in.eventStartDate = eventStartDate();
    in.frameRate = vm.cachedFrameRate();
    in.minuteBoundaryTLTimes = vm.minuteBoundaryTLTimes();
    for (const MomentMark &mark : momentMarks()) {
        const QString severity = MomentDetector::severityText(mark.moment);
        // Each mark's tooltip: the moment's text, its severity when it has one, and the timecode,
        // one per line.
        QStringList lines{mark.moment.text};
        if (!severity.isEmpty())
            lines << severity;
        lines << timelineruler::timecodeText(EditState::fromSeconds(mark.timelineSeconds), in.frameRate,
                                             timelineruler::clockOf(in));
        in.momentMarks.push_back(TimelineMomentMark{
            mark.timelineSeconds, momentkindstyle::colour(mark.moment.kind), lines.join(QLatin1Char('\n'))});
    }

    const AudioMixSettings &a = vm.audioSettings();
    in.voiceSegments = a.voiceSegments;
    in.sfxSegments = a.sfxSegments;
    // const_cast since audioFiles() is reached here only through the non-const model.
    ViewerAudioFiles &files = const_cast<ViewerViewModel &>(vm).audioFiles();
    in.voiceWaveforms = files.voiceWaveforms();
    in.sfxWaveforms = files.sfxWaveforms();
    if (!a.musicURL.isEmpty())
        in.musicURL = a.musicURL.toLocalFile().isEmpty() ? a.musicURL.toString() : a.musicURL.toLocalFile();
    in.musicWaveform = files.musicWaveform();
    in.musicAlignMode = a.musicAlignMode;
    in.musicStartOffset = a.musicStartOffset;
    in.musicLeadIn = vm.audioMix().musicLeadIn();
    in.musicTrimEnd = a.musicTrimEnd;
    in.musicTrimFront = a.musicTrimFront;
    in.musicVolume = a.musicVolume;
    in.musicFadeIn = a.musicFadeIn;
    in.musicFadeOut = a.musicFadeOut;
    in.musicKeyframes = a.musicKeyframes;
    in.musicDuckingEnabled = a.musicDuckingEnabled;
    in.musicDuckReduction = a.musicDuckReduction;
    in.musicDuckFade = a.musicDuckFade;
    if (in.musicURL) {
        // A non-numeric duration counts as 0 s.
        const double D = vm.duration().isNumeric() ? vm.duration().seconds() : 0;
        const auto span = timelinesection::musicLaneSpan(
            a.musicStartOffset,
            in.musicWaveform ? std::optional<double>(in.musicWaveform->duration) : std::nullopt,
            in.musicLeadIn, a.musicTrimFront, a.musicTrimEnd, D);
        for (const AudioLaneEdits::EnvelopePoint &point :
             AudioLaneEdits::musicEnvelope(a, span.start, span.end, 0.2))
            in.musicEnvelope.emplace_back(point.time, point.level);
    }
    in.audioEditEnabled = showAudioPanel;
    return in;
}

int ViewerView::timelineHeight() const
{
    // From the inputs last set, not fresh ones, so it follows refreshTimeline.
    return EditTimeline::stripHeight(m_timeline->inputs(), m_timeline->laneRows());
}

void ViewerView::refreshTimeline()
{
    // Null before buildTimeline runs.
    if (m_timeline)
        m_timeline->setInputs(timelineInputs());
}

void ViewerView::setTimelineZoom(double zoom)
{
    // Exact equality: an unchanged zoom, such as the timeline's own callback echoing it, sets no
    // new inputs.
    if (zoom == m_timelineZoom)
        return;
    m_timelineZoom = zoom;
    refreshTimeline();
}

void ViewerView::scrollScrub(const MediaTime &target)
{
    ViewerViewModel &vm = *m_viewModel;
    const auto step =
        timelinesection::scrollScrub(vm.isPlaying(), vm.currentTime(), target, vm.cachedFrameRate());
    if (step.seek)
        vm.seek(*step.seek);
    if (step.pauseKeepingTime)
        vm.pause(false);
    if (step.frames != 0)
        vm.step(step.frames);
    if (step.preroll)
        vm.playback().setNeedsFirstPlayPreroll(true);
}

void ViewerView::previewSegmentTrim(const EditSegment &segment, const MediaTime &sourceTime)
{
    ViewerViewModel &vm = *m_viewModel;
    // The model's setters and cut moves keep the duration with the segments already.
    if (!segment.replaySourceStart)
        return;
    // Paused, the master may stand where an earlier event of this drag sought it: the playhead
    // is the model's own.
    vm.pause(vm.isPlaying());
    // Only the segment's camera is shown and sought to the dragged source time; the others stay
    // until trimGestureEnded.
    vm.showCamera(segment.cameraLabel);
    if (ICameraPlayer *player = vm.cameraRig().player(segment.cameraLabel))
        player->seek(sourceTime);
    // While slipping, the segment's out frame is loaded as a still for the second pane.
    if (m_previews->slippingSegmentIdx() && segment.endTime)
        m_previews->loadSlipOutFrameImage(segment.cameraLabel, *segment.endTime);
    refreshMainView();
    refreshPlateOverlays();
}

void ViewerView::trimGestureEnded()
{
    // Not while the window goes; playing, the cameras play on through the new edit and the next
    // tick places the playhead.
    if (!m_previews || !m_viewModel || m_viewModel->isPlaying())
        return;
    ViewerViewModel &vm = *m_viewModel;
    // Seeking to the model's own time places every camera and the telemetry on the edit as it now
    // stands.
    vm.seek(vm.currentTime());
    refreshMainView();
    refreshPlateOverlays();
}

void ViewerView::deleteTimelinePlate(const QUuid &id)
{
    // The plate tool lets go of the track first: its hint and keys must not act on a deleted one.
    if (m_plateSession->state().activeTrackID == id) {
        platemarking::MarkingState state = m_plateSession->state();
        state.activeTrackID.reset();
        m_plateSession->setState(state);
    }
    m_viewModel->deletePlateTrack(id);
}
