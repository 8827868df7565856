/*
 * Gives each EventTag case its fixed data from one constant table: the raw string, the English
 * colour name, the colour-tag number, the favourite-name index and the RGB value. Every accessor
 * goes through info(), which indexes the table by the case's value. JSON encoding writes the raw
 * string, and decoding accepts only strings that fromRawValue knows.
 */
#include "model/EventTag.h"

#include "platform/RawValueEnum.h"

namespace
{

struct TagInfo {
    const char *raw;
    const char *colorName;
    int labelNumber;
    int favoriteIndex;
    QRgb rgb; // the desktop's named system colour, light appearance
};

// Indexed by EventTag::Case.
constexpr TagInfo kTags[] = {
    {"red", "Red", 6, 1, qRgb(255, 59, 48)},       {"orange", "Orange", 7, 2, qRgb(255, 149, 0)},
    {"yellow", "Yellow", 5, 3, qRgb(255, 204, 0)}, {"green", "Green", 2, 4, qRgb(40, 205, 65)},
    {"blue", "Blue", 4, 5, qRgb(0, 122, 255)},     {"purple", "Purple", 3, 6, qRgb(175, 82, 222)},
    {"gray", "Gray", 1, 7, qRgb(142, 142, 147)},
};

// The table's rows must stay in the enum's declaration order, because the case's integer value is
// used directly as the row index (red is 0, gray is 6).
const TagInfo &info(EventTag tag)
{
    return kTags[EventTag::Case(tag)];
}

} // namespace

std::vector<EventTag> EventTag::allCases()
{
    return {red, orange, yellow, green, blue, purple, gray};
}

QString EventTag::rawValue() const
{
    return QString::fromLatin1(info(*this).raw);
}

std::optional<EventTag> EventTag::fromRawValue(const QString &raw)
{
    return enumFromRawValue<EventTag>(raw);
}

QColor EventTag::color() const
{
    return QColor(info(*this).rgb);
}

int EventTag::finderLabelNumber() const
{
    return info(*this).labelNumber;
}

QString EventTag::finderColorName() const
{
    return QString::fromLatin1(info(*this).colorName);
}

int EventTag::favoriteNameIndex() const
{
    return info(*this).favoriteIndex;
}

std::optional<QString> EventTag::finderFavoriteTagName(int labelNumber,
                                                       const std::optional<QStringList> &favoriteTagNames)
{
    if (labelNumber < 1 || labelNumber > 7)
        return std::nullopt;
    // Each number 1-7 matches exactly one row, so index always ends set. For example, 6 matches
    // red and gives index 1, so the list needs at least two names and at(1) is read.
    int index = 0;
    for (const TagInfo &t : kTags)
        if (t.labelNumber == labelNumber)
            index = t.favoriteIndex;
    if (!favoriteTagNames || index >= favoriteTagNames->size())
        return std::nullopt;
    const QString &name = favoriteTagNames->at(index);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

Json EventTag::toJson() const
{
    return Json(info(*this).raw);
}

std::optional<EventTag> EventTag::fromJson(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return fromRawValue(json::toQString(value));
}
