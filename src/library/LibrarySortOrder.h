#pragma once

#include <QString>

#include <optional>
#include <vector>

// The sort order of the library window's event list, kept in the settings under
// "librarySortOrder" by its raw value, which equals the case name ("dateNewest", ...).
// Plain value; converts to its Case for switch statements.
class LibrarySortOrder
{
  public:
    enum Case {
        dateNewest,
        dateOldest,
        nameAZ,
        nameZA,
        folderDateNewest,
        folderDateOldest,
        mostSevereMoment
    };

    constexpr LibrarySortOrder(Case value = dateNewest) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // Every case, in declaration order (the order of the sort menu).
    static std::vector<LibrarySortOrder> allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // nullopt for any text that is not exactly one of the raw values.
    static std::optional<LibrarySortOrder> fromRawValue(const QString &raw);

  private:
    Case m_case;
};
