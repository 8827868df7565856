/*
 * Carries out each LUT preview change through the Target callbacks, with at most one delayed
 * hand-over task pending on the scheduler. Its id in m_handOver lets apply and the destructor
 * cancel it. setTransition reports every change of the flag through onTransitionChanged.
 */
#include "ui/viewer/LUTPreviewSwitch.h"

#include "platform/Scheduler.h"

LUTPreviewSwitch::LUTPreviewSwitch(Target target, Scheduler &scheduler)
    : m_target(std::move(target)), m_scheduler(scheduler)
{
}

LUTPreviewSwitch::~LUTPreviewSwitch()
{
    // The pending task captures this, so it must not run after the switch is destroyed.
    cancelHandOver();
}

void LUTPreviewSwitch::setTransition(bool on)
{
    // Listeners hear only real changes, never a repeat of the same value.
    if (on == m_transition)
        return;
    m_transition = on;
    if (onTransitionChanged)
        onTransitionChanged();
}

void LUTPreviewSwitch::cancelHandOver()
{
    // Zero means no task is pending.
    if (m_handOver != 0)
        m_scheduler.cancel(m_handOver);
    m_handOver = 0;
}

void LUTPreviewSwitch::startHandOver()
{
    m_handOver = m_scheduler.schedule(kHandOverSeconds, [this] {
        // The id is cleared first, so a later cancelHandOver never cancels a task that has already
        // run.
        m_handOver = 0;
        setTransition(false);
        m_target.tearDownSplitMirror();
    });
}

void LUTPreviewSwitch::apply(bool lutBypassed, const QString &lutSplitMode)
{
    // A hand-over of an earlier change ends here; this change decides about the mirror anew.
    cancelHandOver();
    // Whether a mirror exists before this change decides whether there is a picture to hold during
    // the hand-over.
    const bool mirror = m_target.hasMirror();
    // Any mode other than "full", unless bypassed, is a split mode and uses the mirror.
    if (!lutBypassed && lutSplitMode != QLatin1String("full")) {
        setTransition(false);
        m_target.setUpSplitMirror();
        return;
    }
    if (!lutBypassed) {
        m_target.applyLUTToPlayers();
        // With no mirror there is nothing to hold, so tear-down happens at once and the flag stays
        // off.
        if (!mirror) {
            setTransition(false);
            m_target.tearDownSplitMirror();
            return;
        }
        setTransition(true);
        startHandOver();
        return;
    }
    // The flag is raised before the grade leaves the players, so listeners keep the mirror's
    // picture while they change.
    if (mirror)
        setTransition(true);
    m_target.removeGradeFromPlayers();
    if (!mirror) {
        setTransition(false);
        m_target.tearDownSplitMirror();
        return;
    }
    startHandOver();
}
