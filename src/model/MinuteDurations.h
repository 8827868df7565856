#pragma once

#include "platform/MediaTime.h"

#include <QString>

#include <map>

// Minute key ("yyyy-MM-dd_HH-mm", the first 16 characters of a minute file's base name) to the
// shortest duration any camera has for that minute. Ordered by plain string comparison of keys.
using MinuteDurations = std::map<QString, MediaTime>;
