#pragma once

#include "model/LUTStoredState.h"

#include <optional>

class UserDefaults;

// The one default LUT that is not tied to an event: JSON bytes under "GlobalDefaultLUT".
// Clearing the default is removing that key. Holds no state of its own; main thread only.
class DefaultLUTStore
{
  public:
    using Slot = LUTStoredState::Slot;

    static constexpr const char *defaultsKey = "GlobalDefaultLUT";

    explicit DefaultLUTStore(UserDefaults &defaults) : m_defaults(defaults) {}

    // nullopt when absent or not a slot.
    std::optional<Slot> load() const;
    // Replaces the stored slot; when it cannot be encoded nothing is written.
    void save(const Slot &slot);

  private:
    UserDefaults &m_defaults;
};
