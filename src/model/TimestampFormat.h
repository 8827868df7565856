#pragma once

#include "model/DisplayLocale.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// How burned-in and displayed timestamps look, stored by its raw value ("System", "US", "EU",
// "ISO"). Plain value; converts to and from its Case.
class TimestampFormat
{
  public:
    enum Case : uint8_t { system, us, eu, iso };

    constexpr TimestampFormat(Case value = system) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    static constexpr std::array<Case, 4> allCases() { return {system, us, eu, iso}; }

    // Exact match, case included: "iso" and "" are no format.
    static std::optional<TimestampFormat> fromRawValue(QStringView raw);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The Unicode date pattern of the case. The fixed ones put two blanks between date and
    // time; `system` asks the locale (localeName as "en_GB") for its pattern of the template
    // "yyyyMMddHHmmss" and falls back to systemFallbackPattern (one blank) when it has none.
    QString dateFormat(const QString &localeName = displaylocale::currentName()) const;

    // The locale's (localeName as "en_GB") best pattern for a date-and-time template ("skeleton",
    // such as "yMMddjms"), from the CLDR data; none when the locale or template is unusable.
    // The answer is kept per locale and template (a pattern generator loads the locale's data: far
    // too slow for each refresh of a window). Thread-safe.
    static std::optional<QString> localePattern(QStringView skeleton, const QString &localeName);

    static constexpr const char16_t *systemTemplate = u"yyyyMMddHHmmss";
    static constexpr const char16_t *systemFallbackPattern = u"yyyy-MM-dd HH:mm:ss";

  private:
    Case m_case;
};
