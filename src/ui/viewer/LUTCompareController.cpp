/*
 * Remembers whether the compare view is up, plus the key and intensity it last acted on. Each
 * State passed to update() is turned into Target calls. Coming up records the values and requests
 * the preview mode once. Going away tears down the mirror. While up, each changed value requests
 * the mode on its own.
 */
#include "ui/viewer/LUTCompareController.h"

void LUTCompareController::update(const State &state)
{
    if (!state.shown) {
        if (!m_shown)
            return;
        m_shown = false;
        m_target.tearDownSplitMirror();
        // With the panel still open or the grade bypassed, the players' grade is left as it is.
        if (!state.showLUTPanel && !state.lutBypassed)
            m_target.applyLUTToPlayers();
        return;
    }
    if (!m_shown) {
        m_shown = true;
        m_key = state.compareKey;
        m_intensity = state.lutIntensity;
        m_target.applyLUTPreviewMode();
        return;
    }
    // A key change and an intensity change each ask once, as two separate observers would.
    if (state.compareKey != m_key) {
        m_key = state.compareKey;
        m_target.applyLUTPreviewMode();
    }
    if (state.lutIntensity != m_intensity) {
        m_intensity = state.lutIntensity;
        m_target.applyLUTPreviewMode();
    }
}
