#include "library/FinderColorEntries.h"

#include "library/FinderTags.h"
#include "platform/FinderTagsAttribute.h"

#include <algorithm>
#include <vector>

namespace
{

const QSet<QString> &finderColorNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const EventTag &tag : EventTag::allCases())
            set.insert(tag.finderColorName());
        return set;
    }();
    return names;
}

const QSet<QString> &finderFavoriteNames()
{
    return finderColorNames();
}

const QSet<QString> &finderLabelStrings()
{
    static const QSet<QString> labels = [] {
        QSet<QString> set;
        for (const EventTag &tag : EventTag::allCases())
            set.insert(QString::number(tag.finderLabelNumber()));
        return set;
    }();
    return labels;
}

// The text after the first line feed up to a second one; nullopt without a line feed.
std::optional<QString> labelPart(const QString &entry)
{
    const qsizetype first = entry.indexOf(QLatin1Char('\n'));
    if (first < 0)
        return std::nullopt;
    const qsizetype second = entry.indexOf(QLatin1Char('\n'), first + 1);
    return entry.mid(first + 1, second < 0 ? -1 : second - first - 1);
}

// Colour entries are replaced on every rewrite; all others are kept. Besides the exact colour
// names and label numbers, any entry that reads as a colour (such as "red" or " Red ") counts,
// or clearing a tag could never remove it and the next refresh would bring it back.
bool isColorEntry(const QString &entry)
{
    const QString name = FinderTagsAttribute::entryName(entry);
    if (finderColorNames().contains(name) || finderFavoriteNames().contains(name))
        return true;
    const auto label = labelPart(entry);
    if (label && finderLabelStrings().contains(*label))
        return true;
    return finderColorTag(entry, findercolors::noFavoriteTagNames).has_value();
}

// An optional sign, then ASCII digits only.
std::optional<qint64> labelNumber(const QString &label)
{
    QStringView digits(label);
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = label.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString colorEntry(const EventTag &tag)
{
    const int label = tag.finderLabelNumber();
    const QString name = EventTag::finderFavoriteTagName(label, findercolors::noFavoriteTagNames)
                             .value_or(tag.finderColorName());
    return name + QLatin1Char('\n') + QString::number(label);
}

} // namespace

QStringList findercolors::withTags(const QStringList &current, const QSet<EventTag> &tags)
{
    QStringList entries;
    for (const QString &entry : current)
        if (!isColorEntry(entry))
            entries.append(entry);
    std::vector<EventTag> sorted(tags.begin(), tags.end());
    std::sort(sorted.begin(), sorted.end(),
              [](EventTag a, EventTag b) { return a.finderLabelNumber() < b.finderLabelNumber(); });
    for (const EventTag &tag : sorted)
        entries.append(colorEntry(tag));
    return entries;
}

bool findercolors::disagree(const QStringList &entries, const QSet<EventTag> &tags)
{
    QSet<QString> seen;
    QSet<qint64> folderLabels;
    bool repeated = false;
    for (const QString &entry : entries) {
        if (!isColorEntry(entry))
            continue;
        if (seen.contains(entry))
            repeated = true;
        seen.insert(entry);
        if (const auto label = labelPart(entry); label && !label->isEmpty())
            if (const auto number = labelNumber(*label))
                folderLabels.insert(*number);
    }
    QSet<qint64> tagLabels;
    for (const EventTag &tag : tags)
        tagLabels.insert(tag.finderLabelNumber());
    return repeated || folderLabels != tagLabels;
}
