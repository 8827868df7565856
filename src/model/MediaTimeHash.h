#pragma once

#include "platform/MediaTime.h"

#include <cstddef>

// A hash that agrees with MediaTime's equality: equal rational values (1/2 and 300/600) hash
// alike, and so do two times of the same special kind (invalid, indefinite, an infinity).
size_t qHash(const MediaTime &time, size_t seed = 0);
