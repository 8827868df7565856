#pragma once

#ifndef Q_MOC_RUN
#include "model/LUTData.h"
#include "model/LUTEventStore.h"
#endif
#include "platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventSidecarStore;
class FrameFilter;
class QThreadPool;
class UserDefaults;

// The open event's look: three LUT slots, the active one and its intensity, and the one grading
// (a FrameFilter) every camera's player shares. Each change is shown at once (changed(), the
// grading applied to the players) and saved to the event a delay after the last one.
//
// restore() takes the event's stored look: the slots' .cube files are read again on the pool,
// and until its file arrives a slot is empty here but keeps its stored record, so a save
// meanwhile writes the event's choice back as it was. A slot the user fills before its file
// arrives keeps the user's LUT. A stored file that cannot be read leaves its slot empty.
//
// Main thread only. The stores, the scheduler and the pool are borrowed and must outlive the
// state; a read still running when the state goes hands back nothing.
class ViewerLUTState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<int> activeLUTIndex READ activeLUTIndex WRITE setActiveLUTIndex NOTIFY changed)
    Q_PROPERTY(double lutIntensity READ lutIntensity WRITE setLutIntensity NOTIFY changed)

  public:
    static constexpr int kSlotCount = 3;

    struct Host {
        UserDefaults &defaults;
        EventSidecarStore &sidecar;
        Scheduler &scheduler;
        // Seconds from the last change to its save.
        double saveDelay;
        // Where the stored slots' .cube files are read.
        QThreadPool &pool;
        // The event's folder as it is named when a save runs.
        std::function<QString()> folder;
        // Puts the grading (filter()) on every camera again after it changed.
        std::function<void()> gradeCameras;
    };

    explicit ViewerLUTState(Host host, QObject *parent = nullptr);

    const std::vector<std::optional<LUTData>> &lutSlots() const { return m_slots; }
    std::optional<int> activeLUTIndex() const { return m_activeIndex; }
    double lutIntensity() const { return m_intensity; }
    // The active slot's LUT; none when no slot is active or the active one is empty.
    std::optional<LUTData> activeLUT() const;

    void setLutSlots(std::vector<std::optional<LUTData>> slotList);
    void setActiveLUTIndex(std::optional<int> index);
    // Puts the LUT into slot `slot` and makes that slot active; a slot outside the list changes
    // nothing.
    void installLUT(const LUTData &lut, int slot);
    void setLutIntensity(double intensity);

    // Sets the grading to the active LUT at the intensity (none: no LUT, an unusable one or an
    // intensity of 0.001 or less) and has every camera graded with it.
    void applyToPlayers();
    // The grading every player shares (never null).
    const std::shared_ptr<FrameFilter> &filter() const { return m_filter; }

    // Takes the event's stored look (see the class comment); nothing when it has none.
    void restore();
    // Writes a pending save now.
    void flushSave() { m_save.flush(); }

  signals:
    void changed();

  private:
    void changedByUser();

    Host m_host;
    LUTEventStore m_store;
    Debouncer m_save;
    std::vector<std::optional<LUTData>> m_slots;
    std::optional<int> m_activeIndex;
    double m_intensity = 1.0;
    // Per slot, the stored record of a slot whose .cube file is still being read.
    std::vector<std::optional<LUTStoredState::Slot>> m_reading;
    std::shared_ptr<FrameFilter> m_filter;
};
