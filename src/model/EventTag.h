#pragma once

#include "platform/Json.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A colour tag of an event, stored by its raw value ("red" ... "gray"). Each tag also has the
// colour number the file manager's colour tags use (gray 1, green 2, purple 3, blue 4, yellow 5,
// red 6, orange 7) and an English colour name. Plain value; converts to its Case for switch
// statements.
class EventTag
{
  public:
    enum Case { red, orange, yellow, green, blue, purple, gray };

    constexpr EventTag(Case value = red) : m_case(value) {}
    constexpr operator Case() const { return m_case; }

    // Every case, in declaration order.
    static std::vector<EventTag> allCases();

    QString rawValue() const;
    QString id() const { return rawValue(); }
    static std::optional<EventTag> fromRawValue(const QString &raw);

    // The fixed system colour of the tag.
    QColor color() const;
    // The colour-tag number (1-7); sorting by it orders gray, green, purple, blue, yellow, red,
    // orange.
    int finderLabelNumber() const;
    // "Red", "Orange", ...
    QString finderColorName() const;
    // 1-based position of this colour in the user's list of favourite tag names.
    int favoriteNameIndex() const;

    // The user's own name for a colour-tag number: nullopt for a number outside 1-7, when no
    // list of favourite names is given (this platform has none of its own), when the list is
    // too short for the colour's position, or when the name there is empty.
    static std::optional<QString>
    finderFavoriteTagName(int labelNumber, const std::optional<QStringList> &favoriteTagNames = std::nullopt);

    // Encoded as the raw value; decoding fails for anything but one of the seven strings.
    Json toJson() const;
    static std::optional<EventTag> fromJson(const Json &value);

  private:
    Case m_case;
};

inline size_t qHash(EventTag tag, size_t seed = 0)
{
    return seed ^ (size_t(EventTag::Case(tag)) * 0x9e3779b97f4a7c15ULL);
}
