/*
 * Reads and writes a folder's Finder tag entries through FinderTagsAttribute and maps entries to
 * colour tags. Each entry is split at line feeds into a name and an optional label. The label
 * decides the colour when it parses and matches a tag; otherwise the trimmed, lower-cased name is
 * compared with each tag's colour name and favourite name.
 */
#include "library/FinderTags.h"

#include "platform/FinderTagsAttribute.h"

#include <cerrno>
#include <limits>

namespace
{

// A whole signed decimal in the 64-bit range: optional sign, then ASCII digits only.
std::optional<qint64> decimalInteger(QStringView text)
{
    QStringView digits = text;
    // The sign is stripped only for the digit check; toLongLong still parses the full text, and it
    // fails on values outside the 64-bit range.
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isBlank(QChar c)
{
    // Tabs and Unicode space separators, such as a no-break space, count as blanks; line feeds do
    // not.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QStringList> readFinderTags(const QString &folder, ExtendedAttributes &attributes)
{
    return FinderTagsAttribute(attributes).read(folder);
}

bool writeFinderTags(const QStringList &entries, const QString &folderPath, ExtendedAttributes &attributes)
{
    const FinderTagsAttribute tags(attributes);
    if (entries.isEmpty()) {
        const int error = tags.remove(folderPath);
        // writeNames runs whatever remove returned, and its own outcome does not change the
        // result.
        tags.writeNames(folderPath, {});
        return error == 0 || error == ENODATA; // none left is what was asked
    }
    const auto encoded = FinderTagsAttribute::encode(entries);
    // Entries that cannot be encoded leave the folder untouched and report failure.
    if (!encoded)
        return false;
    const int error = tags.writeEncoded(folderPath, *encoded);
    tags.writeNames(folderPath, entries);
    return error == 0;
}

std::optional<EventTag> finderColorTag(const QString &entry,
                                       const std::optional<QStringList> &favoriteTagNames)
{
    const QStringList parts = entry.split(QLatin1Char('\n'));
    if (parts.size() >= 2) {
        // A label that parses but matches no tag falls through to the name check, as does an entry
        // without a line feed.
        if (const auto label = decimalInteger(parts[1])) {
            for (const EventTag &tag : EventTag::allCases()) {
                if (tag.finderLabelNumber() == *label)
                    return tag;
            }
        }
    }
    // parts[0] always exists, since split returns at least one part even for an empty entry.
    const QString name = trimmedBlanks(parts[0]).toLower();
    for (const EventTag &tag : EventTag::allCases()) {
        if (name == tag.finderColorName().toLower())
            return tag;
        const auto favorite = EventTag::finderFavoriteTagName(tag.finderLabelNumber(), favoriteTagNames);
        // An empty favourite name is skipped, so it cannot match an entry whose name trims to
        // empty.
        if (favorite && !favorite->isEmpty() && name == favorite->toLower())
            return tag;
    }
    return std::nullopt;
}

QSet<EventTag> finderColorTagsOfEntries(const QStringList &entries,
                                        const std::optional<QStringList> &favoriteTagNames)
{
    QSet<EventTag> tags;
    for (const QString &entry : entries) {
        if (const auto tag = finderColorTag(entry, favoriteTagNames))
            tags.insert(*tag);
    }
    return tags;
}

std::optional<QSet<EventTag>> finderColorTags(const QString &folder,
                                              const std::optional<QStringList> &favoriteTagNames,
                                              ExtendedAttributes &attributes)
{
    const auto entries = readFinderTags(folder, attributes);
    if (!entries)
        return std::nullopt;
    return finderColorTagsOfEntries(*entries, favoriteTagNames);
}
