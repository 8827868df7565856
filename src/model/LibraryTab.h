#pragma once

#include <QString>

#include <optional>
#include <vector>

// The filter tab of the library sidebar. The raw value is the tab's title and the value kept
// under "selectedTab" in the settings. Plain value; converts to its Case for switch statements.
class LibraryTab
{
  public:
    enum Case { all, saved, sentry, recent, recentlyOpened, lastImported };

    constexpr LibraryTab(Case value = all) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // Every case, in declaration order.
    static std::vector<LibraryTab> allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    static std::optional<LibraryTab> fromRawValue(const QString &raw);

  private:
    Case m_case;
};
