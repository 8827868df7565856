#pragma once

#include <QString>

#include <array>
#include <optional>

// How one piece of a highlight reel joins the next (and how a reel fades in and out), stored by
// its raw value. Plain value; converts to its Case for switch statements.
class ClipTransition
{
  public:
    enum Case { cut, crossDissolve, whiteFlash, blackFade };
    constexpr ClipTransition(Case value = cut) : m_case(value) {}
    constexpr operator Case() const { return m_case; }
    static constexpr std::array<Case, 4> allCases() { return {cut, crossDissolve, whiteFlash, blackFade}; }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Exact match of "cut", "crossDissolve", "whiteFlash" or "blackFade"; nothing else.
    static std::optional<ClipTransition> fromRawValue(const QString &raw);

  private:
    Case m_case;
};
