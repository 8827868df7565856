// The LUT slots, the active LUT and its intensity: the one grading every camera shares, its
// debounced save, and the split comparison's ungraded mirror.
#include "viewer/ViewerViewModel.h"

#include "platform/imaging/ColorCube.h"
#include "platform/media/FrameFilter.h"
#include "viewer/PlaybackRules.h"

#include <algorithm>
#include <cmath>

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
    for (const QString &label : m_rig->labels())
        gradeCamera(m_rig->player(label));
}

void ViewerViewModel::gradeCamera(ICameraPlayer *player)
{
    // The one shared grading; at speed it waits in the bypass's store like every camera's.
    m_playback->grade(player, m_lutFilter);
}

std::unique_ptr<SplitMirror> ViewerViewModel::makeSplitMirror()
{
    auto mirror = std::make_unique<SplitMirror>(SplitMirror::Host{
        m_env.scheduler, m_env.splitMirrorFactory ? m_env.splitMirrorFactory : m_env.playerFactory,
        [this](ICameraPlayer *camera) { gradeCamera(camera); }});
    connect(mirror.get(), &SplitMirror::playerChanged, this, &ViewerViewModel::splitMirrorPlayerChanged);
    connect(mirror.get(), &SplitMirror::readyChanged, this, &ViewerViewModel::splitMirrorReadyChanged);
    return mirror;
}
