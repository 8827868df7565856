#pragma once

#include <QString>

#include <functional>

// When the LUT compare view asks the players for the preview mode again: when it comes up, when
// its compare key or the LUT intensity changes while it is up (not for the values it came up
// with), and, when it goes, it drops the split mirror and puts the grade back on the players
// unless the LUT panel is still open or the grade is bypassed.
//
// The owner calls update() after every change of what it reads; calls with nothing changed do
// nothing. Main thread only.
class LUTCompareController
{
  public:
    struct Target {
        std::function<void()> applyLUTPreviewMode;
        std::function<void()> tearDownSplitMirror;
        std::function<void()> applyLUTToPlayers;
    };
    struct State {
        bool shown = false; // the main view is in its compare mode
        QString compareKey;
        double lutIntensity = 1.0;
        bool showLUTPanel = false;
        bool lutBypassed = false;
    };

    explicit LUTCompareController(Target target) : m_target(std::move(target)) {}

    void update(const State &state);
    bool isShown() const { return m_shown; }

  private:
    Target m_target;
    bool m_shown = false;
    QString m_key;
    double m_intensity = 1.0;
};
