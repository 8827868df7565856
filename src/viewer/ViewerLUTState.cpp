/*
 * Holds the event's look (LUT slots, which one is active, and intensity) and turns each change
 * into the shared FrameFilter's grading and a delayed save. User setters all go through
 * changedByUser, which signals, regrades the players and restarts the save delay. restore() loads
 * the stored look, clears the slots and reads each stored .cube file on the thread pool, handing
 * the results back on the GUI thread. Until a slot's file arrives, m_reading holds that slot's
 * stored record. The record is what gets saved meanwhile, and a slot the user fills first drops
 * its record and ignores the read.
 */
#include "viewer/ViewerLUTState.h"

#include "platform/GuardedCall.h"
#include "platform/TsanHandOver.h"
#include "platform/imaging/ColorCube.h"
#include "platform/media/FrameFilter.h"

#include <QThreadPool>

#include <algorithm>

namespace
{
// A slot whose .cube file is still being read is saved from its stored record (`reading`), not
// as empty.
LUTStoredState lutStoredStateOf(const std::vector<std::optional<LUTData>> &slotList,
                                const std::vector<std::optional<LUTStoredState::Slot>> &reading,
                                std::optional<int> active, double intensity)
{
    LUTStoredState s;
    // m_reading stays empty until restore() sizes it, hence the bound check; a slot with neither a
    // LUT nor a record is still pushed as empty, so stored positions keep matching the slot
    // numbers.
    for (size_t i = 0; i < slotList.size(); ++i) {
        const std::optional<LUTData> &slot = slotList[i];
        if (slot)
            s.slots_.push_back(LUTStoredState::Slot{slot->name, slot->filePath, slot->dimension});
        else if (i < reading.size() && reading[i])
            s.slots_.push_back(*reading[i]);
        else
            s.slots_.push_back(std::nullopt);
    }
    // With no active slot, activeIndex is left unset in the stored state.
    if (active)
        s.activeIndex = *active;
    s.intensity = intensity;
    return s;
}
} // namespace

ViewerLUTState::ViewerLUTState(Host host, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_store(m_host.defaults, m_host.sidecar),
      m_save(m_host.scheduler, m_host.saveDelay), m_slots(kSlotCount),
      m_filter(std::make_shared<FrameFilter>())
{
}

std::optional<LUTData> ViewerLUTState::activeLUT() const
{
    // An unset, negative or too-large index gives none: with three slots, index 3 or -1 both
    // return nothing.
    if (!m_activeIndex || *m_activeIndex < 0 || size_t(*m_activeIndex) >= m_slots.size())
        return std::nullopt;
    return m_slots[size_t(*m_activeIndex)];
}

void ViewerLUTState::changedByUser()
{
    emit changed();
    applyToPlayers();
    // The lambda reads the members when the save runs, not at this call, so a burst of changes
    // saves only the last state.
    m_save.trigger([this] {
        m_store.save(lutStoredStateOf(m_slots, m_reading, m_activeIndex, m_intensity), m_host.folder());
    });
}

void ViewerLUTState::setLutSlots(std::vector<std::optional<LUTData>> slotList)
{
    // A slot the user fills is no longer waiting for its stored file; one left empty still is.
    for (size_t i = 0; i < slotList.size() && i < m_reading.size(); ++i)
        if (slotList[i])
            m_reading[i].reset();
    m_slots = std::move(slotList);
    changedByUser();
}

void ViewerLUTState::setActiveLUTIndex(std::optional<int> index)
{
    m_activeIndex = index;
    changedByUser();
}

void ViewerLUTState::installLUT(const LUTData &lut, int slot)
{
    if (slot < 0 || size_t(slot) >= m_slots.size())
        return;
    if (size_t(slot) < m_reading.size())
        m_reading[size_t(slot)].reset();
    m_slots[size_t(slot)] = lut;
    m_activeIndex = slot;
    changedByUser();
}

void ViewerLUTState::setLutIntensity(double intensity)
{
    m_intensity = intensity;
    changedByUser();
}

void ViewerLUTState::applyToPlayers()
{
    const std::optional<LUTData> lut = activeLUT();
    std::shared_ptr<const ColorCube> cube;
    // An intensity at or below 0.001 counts as off and clears the filter; above it the value is
    // clamped to 0..1, so 1.5 grades at full strength.
    if (lut && lut->isUsable() && m_intensity > 0.001)
        cube = ColorCube::fromCubeData(lut->dimension, lut->cubeData);
    if (cube)
        m_filter->setLUT(cube, std::clamp(m_intensity, 0.0, 1.0));
    else
        m_filter->clear();
    m_host.gradeCameras();
}

void ViewerLUTState::restore()
{
    const std::optional<LUTStoredState> stored = m_store.load(m_host.folder());
    if (!stored)
        return;
    m_activeIndex = stored->activeIndex ? std::optional<int>(int(*stored->activeIndex)) : std::nullopt;
    m_intensity = stored->intensity.value_or(1.0);
    // Both lists are reset to kSlotCount entries before the read, so a stored list longer than
    // three is cut off and a shorter one leaves the remaining slots empty and not waiting.
    m_slots.assign(kSlotCount, std::nullopt);
    m_reading.assign(kSlotCount, std::nullopt);
    std::vector<std::optional<QString>> paths(kSlotCount);
    for (size_t i = 0; i < paths.size() && i < stored->slots_.size(); ++i) {
        if (stored->slots_[i]) {
            paths[i] = stored->slots_[i]->filePath;
            m_reading[i] = *stored->slots_[i];
        }
    }
    // Bound here, on the GUI thread, before the worker starts: the worker only calls it.
    auto deliver = guarded::bind<std::vector<std::optional<LUTData>>>(
        this, std::function<void(std::vector<std::optional<LUTData>>)>(
                  [this](std::vector<std::optional<LUTData>> slotList) {
                      // Only the slots still waiting take what was read.
                      bool changedHere = false;
                      for (size_t i = 0; i < slotList.size() && i < m_reading.size(); ++i) {
                          // A slot the user filled meanwhile is no longer in m_reading, so its
                          // read result is ignored; a waiting slot whose file failed to parse
                          // stops waiting and stays empty.
                          if (!m_reading[i])
                              continue;
                          m_reading[i].reset();
                          if (i < m_slots.size() && slotList[i]) {
                              m_slots[i] = std::move(slotList[i]);
                              changedHere = true;
                          }
                      }
                      if (!changedHere)
                          return;
                      emit changed();
                      applyToPlayers();
                  }));
    // The worker holds only copies of paths and the bound deliver, never this, so it touches no
    // member of the state.
    m_host.pool.start(handover::carry([deliver, paths] {
        std::vector<std::optional<LUTData>> slotList(paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            if (!paths[i])
                continue;
            LUTParseResult parsed = LUTData::parseCube(*paths[i]);
            if (parsed.ok())
                slotList[i] = parsed.takeLut();
        }
        deliver(std::move(slotList));
    }));
    // Emitted now for the active index and intensity already taken; the slots follow when the read
    // delivers.
    emit changed();
}
