#pragma once

#include "model/DisplayLocale.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// The unit in which speeds are shown, stored by its raw value ("auto", "kmh", "mph").
// Plain value; converts to and from its Case so it can be switched on and compared.
class SpeedUnit
{
  public:
    // `auto_`: follow the user's region (the trailing underscore only avoids the keyword).
    enum Case : uint8_t { auto_, kmh, mph };

    constexpr SpeedUnit(Case value = auto_) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    static constexpr std::array<Case, 3> allCases() { return {auto_, kmh, mph}; }

    // Exact match, case included: "Auto" is no unit.
    static std::optional<SpeedUnit> fromRawValue(QStringView raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // kmh and mph stay themselves; auto_ gives mph for the regions US, GB, MM and LR and kmh
    // for every other region and for a locale without region. localeName as "en_GB".
    SpeedUnit resolved(const QString &localeName = displaylocale::currentName()) const;

    // "100 km/h" or "62 mph": the speed in the resolved unit with no decimals (printf "%.0f").
    QString format(double speedKMH, const QString &localeName = displaylocale::currentName()) const;

    static constexpr double milesPerKilometre = 0.621371;

  private:
    Case m_case;
};
