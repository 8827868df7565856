#pragma once

#include <QString>

#include <optional>
#include <vector>

// The category of an event, from the TeslaCam folder it lies in. Stored and shown by its raw
// value ("All", "Saved", "Sentry", "Recent"); `all` is also the category of a folder outside
// the three known folders. Plain value; converts to its Case for switch statements.
class TeslaCamCategory
{
  public:
    enum Case { all, saved, sentry, recent };

    constexpr TeslaCamCategory(Case value = all) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // Every case, in declaration order.
    static std::vector<TeslaCamCategory> allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    static std::optional<TeslaCamCategory> fromRawValue(const QString &raw);

    // The category of a path: a component "SavedClips", "SentryClips" or "RecentClips"
    // anywhere in it, compared without case; saved wins over sentry, sentry over recent,
    // whatever their positions. Anything else is `all`.
    static TeslaCamCategory fromPath(const QString &path);

  private:
    Case m_case;
};

inline size_t qHash(TeslaCamCategory category, size_t seed = 0)
{
    return seed ^ (size_t(TeslaCamCategory::Case(category)) * 0x9e3779b97f4a7c15ULL);
}
