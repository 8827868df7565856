#include "model/ClipModel.h"

#include "platform/Paths.h"
#include "platform/VolumeLayout.h"

#include <QDir>
#include <QHashFunctions>
#include <QTextBoundaryFinder>
#include <QTimeZone>

namespace
{

constexpr int kFolderDateLength = 19;

// The first `count` user-perceived characters of a text, or nullopt when it has fewer.
std::optional<QString> leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    for (int i = 0; i < count; ++i) {
        if (finder.toNextBoundary() < 0)
            return std::nullopt;
    }
    return text.left(finder.position());
}

// Digits at [from, from + count) of an ASCII text, or -1.
int number(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

std::optional<QDateTime> ClipModel::parseFolderDate(const QString &folderName)
{
    const std::optional<QDateTime> date = parseFolderDate(folderName, QTimeZone::systemTimeZone());
    if (!date)
        return std::nullopt;
    return date->toLocalTime();
}

std::optional<QDateTime> ClipModel::parseFolderDate(const QString &folderName, const QTimeZone &zone)
{
    const std::optional<QString> head = leadingCharacters(folderName, kFolderDateLength);
    // A character made of several code units (an accent on a digit, say) is no date.
    if (!head || head->size() != kFolderDateLength)
        return std::nullopt;
    const QString &t = *head;
    static const std::pair<int, char16_t> kSeparators[] = {
        {4, u'-'}, {7, u'-'}, {10, u'_'}, {13, u'-'}, {16, u'-'}};
    for (const auto &[at, sep] : kSeparators)
        if (t.at(at).unicode() != sep)
            return std::nullopt;
    const int year = number(t, 0, 4);
    const int month = number(t, 5, 2);
    const int day = number(t, 8, 2);
    const int hour = number(t, 11, 2);
    const int minute = number(t, 14, 2);
    const int second = number(t, 17, 2);
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    if (!zone.isValid())
        return std::nullopt;

    // Resolve the wall time against the offsets in force a day either side. A wall time that
    // occurs twice (clocks going back) takes the later instant; one that a change skips is read
    // with the offset in force before the change, as the camera's clock still ran on it.
    const QDateTime wallAsUtc(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    const int offsetBefore = zone.offsetFromUtc(wallAsUtc.addDays(-1));
    const int offsetAfter = zone.offsetFromUtc(wallAsUtc.addDays(1));
    std::optional<QDateTime> best;
    for (const int offset : {offsetBefore, offsetAfter}) {
        const QDateTime instant = wallAsUtc.addSecs(-offset);
        if (zone.offsetFromUtc(instant) != offset)
            continue;
        if (!best || instant > *best)
            best = instant;
    }
    if (!best)
        best = wallAsUtc.addSecs(-offsetBefore);
    QDateTime result = best->toTimeZone(zone);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QDateTime> ClipModel::parseEventTimestamp(const std::optional<QString> &text)
{
    if (!text || text->size() != kFolderDateLength)
        return std::nullopt;
    // The three accepted forms differ only in their separators; each is turned into the form
    // of a folder name and read by the one reader of such names (same zone and clock-change
    // rules).
    struct Form {
        char16_t dateTime;
        char16_t time;
    };
    static constexpr Form kForms[] = {{u'T', u':'}, {u'_', u'-'}, {u' ', u':'}};
    const QString &t = *text;
    for (const Form form : kForms) {
        if (t.at(10) != form.dateTime || t.at(13) != form.time || t.at(16) != form.time)
            continue;
        QString folderForm = t;
        folderForm[10] = u'_';
        folderForm[13] = u'-';
        folderForm[16] = u'-';
        if (const auto date = parseFolderDate(folderForm))
            return date;
    }
    return std::nullopt;
}

std::optional<QDateTime> ClipModel::recordedDate(const QString &folderURL,
                                                 const std::optional<EventMetadata> &metadata)
{
    if (metadata)
        if (const auto date = parseEventTimestamp(metadata->timestamp))
            return date;
    // Name filters match without regard to case ("MP4" too); hidden files are left out.
    static const QStringList kClipFiles{QStringLiteral("*.mp4"), QStringLiteral("*.mov"),
                                        QStringLiteral("*.ts")};
    const QStringList files = QDir(folderURL).entryList(kClipFiles, QDir::Files, QDir::Name);
    for (const QString &file : files)
        if (const auto date = parseFolderDate(file))
            return date;
    return std::nullopt;
}

bool ClipModel::isOnExternalVolume(const QString &folderURL, const VolumeLayout &volumes)
{
    const QString path = paths::standardized(folderURL);
    if (volumes.isOnVolume(path))
        return true;
    return volumes.isRemovableOrEjectable(path).value_or(false);
}

ClipModel ClipModel::make(const QString &folderURL, bool isOffline, bool isMoved,
                          const std::optional<QString> &customName, const VolumeLayout &volumes)
{
    ClipModel clip;
    clip.id = paths::standardized(folderURL);
    clip.cacheKey = clip.id;
    clip.folderURL = folderURL;
    clip.isOffline = isOffline;
    clip.isMoved = isMoved;
    const QString folderName = paths::lastComponent(folderURL);
    clip.name = customName ? *customName : folderName;
    clip.eventDate = parseFolderDate(folderName);
    clip.category = TeslaCamCategory::fromPath(folderURL);
    if (!isOffline) {
        clip.eventMetadata = EventMetadata::load(folderURL);
        // A folder the user named after the event keeps the recording's date in its files.
        if (!clip.eventDate)
            clip.eventDate = recordedDate(folderURL, clip.eventMetadata);
    }
    clip.isExternal = isOnExternalVolume(folderURL, volumes);
    return clip;
}

size_t qHash(const ClipModel &c, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, c.id);
    seed = combine(seed, c.folderURL);
    seed = combine(seed, c.cacheKey);
    seed = combine(seed, c.name);
    seed = combine(seed, c.eventDate.has_value());
    seed = combine(seed, c.eventDate ? c.eventDate->toMSecsSinceEpoch() : 0);
    seed = combine(seed, qHash(c.category));
    seed = combine(seed, c.eventMetadata.has_value());
    seed = combine(seed, c.eventMetadata ? qHash(*c.eventMetadata) : 0);
    seed = combine(seed, c.isExternal);
    seed = combine(seed, c.isOffline);
    seed = combine(seed, c.isMoved);
    return seed;
}
