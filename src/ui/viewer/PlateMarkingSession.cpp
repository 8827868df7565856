/*
 * Stores the marking state shared by tiles, emitting changed() only when the active track,
 * new-plate request or pending blur shape differs.
 */
#include "ui/viewer/PlateMarkingSession.h"

void PlateMarkingSession::setState(const platemarking::MarkingState &state)
{
    if (state.activeTrackID == m_state.activeTrackID && state.wantsNewPlate == m_state.wantsNewPlate &&
        state.pendingBlurShape == m_state.pendingBlurShape)
        return;
    m_state = state;
    emit changed();
}
