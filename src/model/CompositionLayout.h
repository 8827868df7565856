#pragma once

// The layout lives with the players in the platform layer; model code keeps its include.
#include "platform/media/CompositionLayout.h"
