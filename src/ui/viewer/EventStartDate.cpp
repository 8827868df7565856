/*
 * Reads "yyyy-MM-dd_HH-mm-ss" stamps with one regex and turns them into a date in a given zone;
 * parseStamp and searchStamp differ only in how much of the text must match. eventStartDate tries
 * the first-sorted camera file name, then the folder name, then adds the front trim.
 */
#include "ui/viewer/EventStartDate.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace eventstartdate
{

namespace
{

const QRegularExpression &stampPattern()
{
    // Static, so it is compiled once; it accepts digits only, with no locale involved.
    static const QRegularExpression re(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})_([0-9]{2})-([0-9]{2})-([0-9]{2})"));
    return re;
}

std::optional<QDateTime> fromMatch(const QRegularExpressionMatch &m, const QTimeZone &zone)
{
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The digits need not name a real date or time. For example, 2023-02-30 gives an invalid QDate
    // and so no result.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result(date, time, zone);
    // The combined date-time is also rejected when Qt reports it invalid in that zone.
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<QDateTime> parseStamp(const QString &text, const QTimeZone &zone)
{
    // Anchored at offset 0, and the match length must equal the text length, so both leading and
    // trailing text make it fail.
    const auto m = stampPattern().match(text, 0, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch() || m.capturedLength(0) != text.size())
        return std::nullopt;
    return fromMatch(m, zone);
}

std::optional<QDateTime> searchStamp(const QString &text, const QTimeZone &zone)
{
    const auto m = stampPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return fromMatch(m, zone);
}

std::optional<QDateTime> eventStartDate(const CameraSources &sources, const QString &folderURL,
                                        double firstClipFrontTrim, const QTimeZone &zone)
{
    QStringList names;
    // Only the first file of each sequence counts. Sorting then picks the lexicographically first
    // name, which is not necessarily the earliest stamp.
    for (const auto &[label, files] : sources.sequences)
        if (!files.isEmpty())
            names << QFileInfo(files.first()).fileName();
    std::sort(names.begin(), names.end());

    std::optional<QDateTime> date;
    if (!names.isEmpty())
        date = searchStamp(QFileInfo(names.first()).completeBaseName(), zone);
    if (!date) {
        QString folderName = QFileInfo(folderURL).fileName();
        if (folderName.isEmpty()) // a trailing slash
            folderName = QFileInfo(QFileInfo(folderURL).path()).fileName();
        date = parseStamp(folderName, zone);
        if (!date)
            date = searchStamp(folderName, zone);
    }
    if (!date)
        return std::nullopt;
    // A NaN or infinite trim leaves the date unshifted. For example, a trim of 1.2345 s becomes
    // llround(1234.5) = 1235 ms.
    if (std::isfinite(firstClipFrontTrim))
        return date->addMSecs(std::llround(firstClipFrontTrim * 1000.0));
    return date;
}

} // namespace eventstartdate
