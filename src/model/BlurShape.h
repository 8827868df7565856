#pragma once

#include <QString>

#include <optional>

// The shape the blur of a plate track takes, stored as "rectangle" or "ellipse".
class BlurShape
{
  public:
    enum Case { rectangle, ellipse };

    constexpr BlurShape(Case value = rectangle) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    static std::optional<BlurShape> fromRawValue(const QString &raw);

  private:
    Case m_case;
};
