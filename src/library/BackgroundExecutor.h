#pragma once

#include <functional>

// Runs `work` off the GUI thread and the step it returns (never empty) on the GUI thread,
// exactly once, unless the step's owner is gone by then. Tests pass one that runs both at once,
// or one that holds them until told.
using BackgroundStep = std::function<void()>;
using BackgroundExecutor = std::function<void(std::function<BackgroundStep()> work)>;
