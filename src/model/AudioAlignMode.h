#pragma once

#include <QString>

#include <optional>

// How the music track is placed on the timeline, stored as "start" or "end" (exactly; any
// other text, a capitalised one included, is no alignment).
class AudioAlignMode
{
  public:
    enum Case { start, end };

    constexpr AudioAlignMode(Case value = start) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    static std::optional<AudioAlignMode> fromRawValue(const QString &raw);

  private:
    Case m_case;
};
