// The part of playback the edits and the construction use: mapping the playhead onto the
// players, the rate, telemetry lookup, the LUT state and the In/Out setters.
#include "viewer/ViewerViewModel.h"

#include "platform/imaging/ColorCube.h"
#include "platform/media/FrameFilter.h"
#include "viewer/PlaybackRules.h"

#include <algorithm>
#include <cmath>

void ViewerViewModel::seekAllPlayers(const MediaTime &source)
{
    const double s = EditState::secondsOf(source);
    m_rig->seekAll([this, source, s](const QString &label) {
        // A camera that shows a replay over this moment is placed inside the replayed range.
        double position = 0;
        for (const EditSegment &segment : m_edit.segments) {
            const double length = m_edit.lengthOf(segment);
            if (segment.replaySourceStart && segment.cameraLabel == label) {
                const double base = EditState::secondsOf(sourceTime(EditState::fromSeconds(position)));
                const double span = length * std::max(0.01, double(segment.speed));
                if (s >= base && s < base + span)
                    return EditState::fromSeconds(EditState::secondsOf(*segment.replaySourceStart) +
                                                  (s - base));
            }
            position += length;
        }
        return source;
    });
    setCurrentTime(timelineTime(source));
}

void ViewerViewModel::syncActiveCamera(const MediaTime &source)
{
    const QString camera = m_edit.activeCameraAtSource(EditState::secondsOf(source));
    if (!camera.isEmpty())
        setActiveCameraLabel(camera);
}

void ViewerViewModel::updateTelemetry(const MediaTime &source)
{
    m_telemetrySource = source;
    const double s = EditState::secondsOf(source);
    if (m_telemetryFeed)
        m_telemetryFeed->setPlayhead(s);
    bool gap = false;
    m_currentTelemetry = telemetryTrack().sampleNear(s, &gap);
    m_telemetryGap = gap;
    emit telemetryChanged();
}

void ViewerViewModel::updateMinuteBoundaryTLTimes()
{
    m_minuteBoundaryTLTimes = m_edit.timelineTimes(m_minuteBoundarySourceTimes);
    emit minuteBoundaryTLTimesChanged();
}

void ViewerViewModel::setRate(float rate)
{
    const float previous = m_rate;
    m_rate = rate;
    emit rateChanged();
    if (!m_isPlaying)
        return;
    if (m_activeReplaySeg) {
        // The replay's camera takes the new pace at once; the clock is re-based so the replay
        // goes on from where it stands (its clock and its camera stay together).
        if (!m_replayTimer.isRunning())
            return;
        const double now = m_env.scheduler.nowSeconds();
        const double elapsed = (now - m_replayWallStart) * PlaybackRules::effectiveRate(previous);
        m_replayWallStart = now - elapsed / PlaybackRules::effectiveRate(rate);
        if (ICameraPlayer *p = m_rig->player(m_activeReplaySeg->cameraLabel))
            p->setRate(float(double(m_activeReplaySeg->speed) * PlaybackRules::effectiveRate(rate)));
        return;
    }
    // The fast-scrub clock reads the rate on its next fire; cameras standing still for a jump or
    // the settling after a replay take the rate when they start again.
    if (m_fastScrubTimer.isRunning() || m_gapJumpInFlight || m_isSettlingAfterReplay)
        return;
    const int index = m_edit.segmentIndexAtSource(EditState::secondsOf(sourceTime(m_currentTime)));
    const float speed = index >= 0 ? m_edit.segments[size_t(index)].speed : 1.0f;
    setPlayersRate(rate * (std::isfinite(speed) ? speed : 1.0f));
}

bool ViewerViewModel::hasFSD()
{
    // Known for good once every file is in.
    if (!m_hasFSD && isTelemetryComplete())
        m_hasFSD = telemetryTrack().anySelfDriving();
    return m_hasFSD.value_or(telemetryTrack().anySelfDriving());
}

bool ViewerViewModel::hasAutopilotTier()
{
    if (!m_hasAutopilotTier && isTelemetryComplete())
        m_hasAutopilotTier = telemetryTrack().anyAutopilot();
    return m_hasAutopilotTier.value_or(telemetryTrack().anyAutopilot());
}

std::optional<LUTData> ViewerViewModel::activeLUT() const
{
    if (!m_activeLUTIndex || *m_activeLUTIndex < 0 || size_t(*m_activeLUTIndex) >= m_lutSlots.size())
        return std::nullopt;
    return m_lutSlots[size_t(*m_activeLUTIndex)];
}

namespace
{
// A slot whose .cube file is still being read is saved from its stored record (`reading`), not
// as empty.
LUTStoredState storedLUTState(const std::vector<std::optional<LUTData>> &slotList,
                              const std::vector<std::optional<LUTStoredState::Slot>> &reading,
                              std::optional<int> active, double intensity)
{
    LUTStoredState s;
    for (size_t i = 0; i < slotList.size(); ++i) {
        const std::optional<LUTData> &slot = slotList[i];
        if (slot)
            s.slots_.push_back(LUTStoredState::Slot{slot->name, slot->filePath, slot->dimension});
        else if (i < reading.size() && reading[i])
            s.slots_.push_back(*reading[i]);
        else
            s.slots_.push_back(std::nullopt);
    }
    if (active)
        s.activeIndex = *active;
    s.intensity = intensity;
    return s;
}
} // namespace

void ViewerViewModel::saveLUTStateSoon()
{
    m_lutSave.trigger([this] {
        m_lutStore.save(storedLUTState(m_lutSlots, m_lutSlotsReading, m_activeLUTIndex, m_lutIntensity),
                        m_folder);
    });
}

void ViewerViewModel::setLutSlots(std::vector<std::optional<LUTData>> slotList)
{
    // A slot the user fills is no longer waiting for its stored file; one left empty still is.
    for (size_t i = 0; i < slotList.size() && i < m_lutSlotsReading.size(); ++i)
        if (slotList[i])
            m_lutSlotsReading[i].reset();
    m_lutSlots = std::move(slotList);
    emit lutStateChanged();
    applyLUTToPlayers();
    saveLUTStateSoon();
}

void ViewerViewModel::setActiveLUTIndex(std::optional<int> index)
{
    m_activeLUTIndex = index;
    emit lutStateChanged();
    applyLUTToPlayers();
    saveLUTStateSoon();
}

void ViewerViewModel::installLUT(const LUTData &lut, int slot)
{
    if (slot < 0 || size_t(slot) >= m_lutSlots.size())
        return;
    if (size_t(slot) < m_lutSlotsReading.size())
        m_lutSlotsReading[size_t(slot)].reset();
    m_lutSlots[size_t(slot)] = lut;
    m_activeLUTIndex = slot;
    emit lutStateChanged();
    applyLUTToPlayers();
    saveLUTStateSoon();
}

void ViewerViewModel::setLutIntensity(double intensity)
{
    m_lutIntensity = intensity;
    emit lutStateChanged();
    applyLUTToPlayers();
    saveLUTStateSoon();
}

void ViewerViewModel::assignInPoint(const std::optional<MediaTime> &time)
{
    m_edit.inPoint = time;
    emit inPointChanged();
    if (m_holdInOutSaves)
        m_inOutSavePending = true;
    else
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}

void ViewerViewModel::assignOutPoint(const std::optional<MediaTime> &time)
{
    m_edit.outPoint = time;
    emit outPointChanged();
    if (m_holdInOutSaves)
        m_inOutSavePending = true;
    else
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}

void ViewerViewModel::holdInOutSaves(bool hold)
{
    m_holdInOutSaves = hold;
    if (!hold && std::exchange(m_inOutSavePending, false))
        m_inOutStore.save(m_edit.inPoint, m_edit.outPoint, m_folder);
}

void ViewerViewModel::applyLUTToPlayers()
{
    const std::optional<LUTData> lut = activeLUT();
    std::shared_ptr<const ColorCube> cube;
    if (lut && lut->isUsable() && m_lutIntensity > 0.001)
        cube = ColorCube::fromCubeData(lut->dimension, lut->cubeData);
    if (cube)
        m_lutFilter->setLUT(cube, std::clamp(m_lutIntensity, 0.0, 1.0));
    else
        m_lutFilter->clear();
    // The grading object is shared and changed in place. At speed the players hold none, so the
    // change waits in the bypass's store and arrives when the bypass gives the filters back.
    for (const QString &label : m_rig->labels()) {
        ICameraPlayer *player = m_rig->player(label);
        if (m_lutBypassedForSpeed)
            m_savedFilters[player->itemIdentity()] = m_lutFilter;
        else if (player->filter() != m_lutFilter)
            player->setFilter(m_lutFilter);
    }
}
