#pragma once

#include "model/CameraSources.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// The wall-clock time at the timeline's zero: the stamp "yyyy-MM-dd_HH-mm-ss" of the camera
// file whose name sorts first, else of the event folder's name (whole, then searched), plus
// the front trim the players skip. The stamp is parsed with fixed rules in the given time zone,
// never through the user's locale, so every locale reads the same names the same way.
namespace eventstartdate
{

// The date of a text that is exactly a stamp; none when it is not, or names no real date.
std::optional<QDateTime> parseStamp(const QString &text, const QTimeZone &zone);
// The date of the first stamp found anywhere in the text.
std::optional<QDateTime> searchStamp(const QString &text, const QTimeZone &zone);

std::optional<QDateTime> eventStartDate(const CameraSources &sources, const QString &folderURL,
                                        double firstClipFrontTrim,
                                        const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace eventstartdate
